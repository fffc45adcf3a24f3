#pragma once

#include "radio/TransmitHold.h"

#include <QDeadlineTimer>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

// One reading of the radio: its frequency (unset when the reply failed or did not read)
// and its transmit state.
struct TRadioReading {
    std::optional<qint64> Hz;
    TTxState Tx = txUnknown;
    bool operator==(const TRadioReading &) const = default;
};
Q_DECLARE_METATYPE(TRadioReading)

// Where readings come from. A source never shows a box: what goes wrong is logged under
// tolvane.radio and said in StatusText(), which the radio dialog shows.
class TRadioSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Binds or connects; until then the source is silent.
    virtual void Start() = 0;
    virtual bool Online() const = 0;
    // "rigctld 127.0.0.1:4532: 14.074 MHz, 20m, receiving", "... offline (...), next try in 4 s".
    virtual QString StatusText() const = 0;
    // A source that polls the radio polls every ms from now on; one that listens ignores it.
    virtual void SetPollMs(int ms) { Q_UNUSED(ms) }

signals:
    void Reading(const TRadioReading &reading);
    // The source went silent or away; the next reading may be long in coming.
    void Offline();
    // StatusText() says something else now (the dialog reads it again).
    void StatusChanged();
};

// "14.074 MHz, 20m, receiving": what a reading says, for the status line.
QString DescribeReading(const TRadioReading &reading);
// The whole seconds until t, rounded up, for "next try in 4 s".
int SecondsLeft(const QDeadlineTimer &t);
