/*
 * Defines the settings log category; its debug lines are off by default.
 */
#include "settings/SettingsLog.h"

Q_LOGGING_CATEGORY(lcSettings, "tolvane.settings", QtInfoMsg)
