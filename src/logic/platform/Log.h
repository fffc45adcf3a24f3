#pragma once

#include <QLoggingCategory>

// What the operator cannot see goes here. Warnings show on stderr, debug lines only when
// turned on, e.g. QT_LOGGING_RULES="tolvane.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcSerial)   // "tolvane.serial": the serial port
Q_DECLARE_LOGGING_CATEGORY(lcLpt)      // "tolvane.lpt": the parallel port
Q_DECLARE_LOGGING_CATEGORY(lcPorts)    // "tolvane.ports": the list of serial ports
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // "tolvane.settings": the settings file and the exit
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // "tolvane.app": failures that reached no box
Q_DECLARE_LOGGING_CATEGORY(lcRadio)    // "tolvane.radio": following the radio, the control port
