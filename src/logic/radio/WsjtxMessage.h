#pragma once

#include "radio/RadioInfo.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// The WSJT-X messages that say what its radio does (JTDX and MSHV send the same).
enum TWsjtxType {
    wtHeartbeat, // type 0: the instance runs
    wtStatus,    // type 1: its dial and transmit state
    wtClose,     // type 6: it ends
};

// Why a datagram gave no message.
enum TWsjtxRefusal {
    wrNone,      // it read
    wrIgnored,   // a message of a type without use here (decodes, logged QSOs, ...): nothing to say
    wrSchema,    // a schema this reader does not know
    wrMalformed, // no WSJT-X datagram, cut short, or a field that does not read
};

struct TWsjtxMessage {
    TWsjtxType Type = wtHeartbeat;
    QString Id;                       // the instance: "WSJT-X", or "WSJT-X - name" with --rig-name
    std::optional<qint64> DialHz;     // Status only; unset while the radio is not open (dial 0)
    std::optional<bool> Transmitting; // Status only
    bool operator==(const TWsjtxMessage &) const = default;
};

// A dial above this (1 THz) is no radio's.
inline constexpr qint64 kWsjtxMaxHz = 1'000'000'000'000;

// Reads one datagram of at most kMaxDatagram bytes: big-endian, quint32 magic 0xadbccbda, quint32 schema (2 or 3), quint32
// type, the id as utf8 (quint32 length or 0xffffffff for none, then the bytes). A Status goes
// on with quint64 dial, the utf8 mode, DX call, report and Tx mode, bool Tx enabled and bool
// Transmitting; whatever follows the last field read, later fields of newer versions
// included, is not looked at. *why (when given) says why there is no message, and *refusal
// (when given) what kind of reason it is, so the listener can stay quiet on the many datagrams
// it has no use for and log those it could not read.
std::optional<TWsjtxMessage> ReadWsjtxMessage(QByteArrayView datagram, QString *why = nullptr,
                                              TWsjtxRefusal *refusal = nullptr);

// Whether the instance id is the one followed: any when wanted is empty, otherwise only the
// whole id equal to it, case included.
bool WsjtxIdMatches(const QString &wanted, const QString &id);
