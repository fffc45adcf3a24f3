#include "radio/RadioLog.h"

// Warnings on, debug lines off unless QT_LOGGING_RULES asks for them.
Q_LOGGING_CATEGORY(lcRadio, "tolvane.radio", QtInfoMsg)
