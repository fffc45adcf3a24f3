/*
 * Defines the logging categories, each enabled from warnings up; debug and info messages need a
 * logging rule.
 */
#include "platform/Log.h"

Q_LOGGING_CATEGORY(lcSerial, "tolvane.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLpt, "tolvane.lpt", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPorts, "tolvane.ports", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "tolvane.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "tolvane.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRadio, "tolvane.radio", QtWarningMsg)
