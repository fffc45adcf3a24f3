#pragma once

#include "radio/ControlProtocol.h"

#include <QObject>
#include <QString>

// What the control port does for its clients.
class TControlHost {
public:
    virtual ~TControlHost() = default;
    // Selects antenna 1..8 as the digit keys do, the transmit hold included. False when the
    // program refuses it (an antenna the window does not show): nothing is selected.
    virtual bool SelectFromControl(int n) = 0;
    virtual TControlStatus ControlStatus() const = 0;
};

// The control port as the radio room sees it: a line server for loggers and scripts on this
// machine, made by MakeControlPort (radio/NetworkParts.h).
class TControlPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Listens; a failure is logged and said in StatusText().
    virtual void Start() = 0;
    virtual bool Listening() const = 0;
    virtual quint16 Port() const = 0;
    // "control port 127.0.0.1:4540: 2 clients", "... cannot listen: ...".
    virtual QString StatusText() const = 0;
    // The lit antenna or its delivery may have changed: watching clients are told when it has.
    virtual void OnDeliveryChanged() = 0;
    // The program is ending (a termination signal, before it saves): from now on no command
    // is taken from any client, so nothing more is selected.
    virtual void StopReading() = 0;

signals:
    void StatusChanged();
};
