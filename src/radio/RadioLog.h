#pragma once

#include <QLoggingCategory>

// Diagnostics of following the radio and of the control port ("tolvane.radio").
Q_DECLARE_LOGGING_CATEGORY(lcRadio)
