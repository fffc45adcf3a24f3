#pragma once

#include <QLoggingCategory>

// Reading and writing the settings file: warnings for what failed, debug lines for each save.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
