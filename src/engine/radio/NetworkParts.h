#pragma once

#include "radio/ControlPort.h"
#include "radio/RadioConfig.h"
#include "radio/RadioSource.h"

#include <QString>

#include <memory>

// The parts of the radio room that speak the network: the sources and the control port.
// The program loads them from its network module when one is first configured, so that a
// start without them loads no network library; the tests link them in instead.
class TNetworkParts {
public:
    virtual ~TNetworkParts() = default;
    // The source the configuration names; never rsNone.
    virtual std::unique_ptr<TRadioSource> MakeSource(const TRadioConfig &config) = 0;
    virtual std::unique_ptr<TControlPort> MakeControlPort(TControlHost &host, int port) = 0;
};

// The source config names, not started; null for rsNone. When the network module cannot
// be loaded it is a source that never reads and says why.
std::unique_ptr<TRadioSource> MakeRadioSource(const TRadioConfig &config);
// The control port on port, not started; one that never listens and says why when the
// network module cannot be loaded.
std::unique_ptr<TControlPort> MakeControlPort(TControlHost &host, int port);

// The parts linked into this program: used instead of the module.
void LinkNetworkParts(TNetworkParts &parts);

// The module's file name, and its entry: extern "C" TNetworkParts *tolvane_network_parts().
inline constexpr char kNetworkModuleName[] = "tolvane-network.so";
inline constexpr char kNetworkModuleEntry[] = "tolvane_network_parts";
