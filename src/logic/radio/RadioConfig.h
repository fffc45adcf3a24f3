#pragma once

#include "radio/Bands.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Where the radio's frequency and transmit state come from.
enum TRadioSourceKind {
    rsNone,    // nothing followed: no socket, no timer
    rsRigctld, // Hamlib's rigctld, polled over TCP
    rsUdp,     // RadioInfo datagrams of a contest logger
    rsFlrig,   // flrig, polled by XML-RPC over HTTP
    rsWsjtx,   // WSJT-X's status datagrams (JTDX and MSHV send the same)
};

// What following the radio is set to ([Radio] in the settings file).
struct TRadioConfig {
    static constexpr int kDefaultRigctldPort = 4532;
    static constexpr int kDefaultPollMs = 500;
    static constexpr int kMinPollMs = 100;
    static constexpr int kMaxPollMs = 5000;
    static constexpr int kDefaultUdpPort = 12060;
    static constexpr int kDefaultFlrigPort = 12345;
    static constexpr int kDefaultWsjtxPort = 2237;

    TRadioSourceKind Source = rsNone;
    QString Host = QStringLiteral("127.0.0.1"); // rigctld's or flrig's
    int RigctldPort = kDefaultRigctldPort;
    int PollMs = kDefaultPollMs;
    QString Listen = QStringLiteral("127.0.0.1"); // the address datagrams are received on
    int UdpPort = kDefaultUdpPort;
    int RadioNr = 1; // the radio whose datagrams are followed
    bool HoldInTx = true;
    bool Learn = false;
    // flrig's port (at Host, polled every PollMs), WSJT-X's port and the instance followed ("" for
    // any). Unset while neither the file had the key nor the operator set it: a file without
    // them is written as it was.
    std::optional<int> FlrigPort;
    std::optional<int> WsjtxPort;
    std::optional<QString> WsjtxId;

    int FlrigPortOrDefault() const { return FlrigPort.value_or(kDefaultFlrigPort); }
    int WsjtxPortOrDefault() const { return WsjtxPort.value_or(kDefaultWsjtxPort); }
    QString WsjtxIdOrAny() const { return WsjtxId.value_or(QString()); }

    bool operator==(const TRadioConfig &) const = default;
    // Whether a running source may go on as it is: the same kind, reached at the same place,
    // following the same radio or instance. The poll rate, the hold, learning and the keys of
    // the other sources change nothing of that, nor a key set to its default.
    bool SameSource(const TRadioConfig &other) const;
};

// The antenna for each band, index as in kBands ([Band Antennas]): 1..8, or 0 to leave the
// antenna alone on that band.
using TBandAntennas = std::array<int, kBandCount>;

// The control port for loggers and scripts ([Control]).
struct TControlConfig {
    int Port = 0; // 0: off
    bool operator==(const TControlConfig &) const = default;
};

// The reading rules for the values of those sections, from the key's text (unset: no key)
// or its integer (unset: no key, or no integer).
TRadioSourceKind RadioSourceOf(const std::optional<QString> &text);     // none|rigctld|udp|flrig|wsjtx, case ignored
QString RadioSourceName(TRadioSourceKind kind);                         // as written
QString HostOr(const std::optional<QString> &text, const QString &def); // empty counts as unset
int PollMsOf(std::optional<int> n);                                     // pulled into 100..5000
int TcpUdpPortOr(std::optional<int> n, int def);                        // 1..65535, else def
int RadioNrOf(std::optional<int> n);                                    // 1..99, else 1
int BandAntennaOf(std::optional<int> n);                                // 1..8, else 0
int ControlPortOf(std::optional<int> n);                                // 1..65535, else 0 (off)
