/*
 * Builds the radio source or the control port that the configuration asks for and hands its
 * ownership to the caller; one factory object without state of its own serves every call.
 */
#include "radio/SocketParts.h"

#include "radio/ControlServer.h"
#include "radio/FlrigClient.h"
#include "radio/SocketSources.h"

namespace {

class TSocketParts : public TNetworkParts {
public:
    std::unique_ptr<TRadioSource> MakeSource(const TRadioConfig &c) override
    {
        switch (c.Source) {
        case rsRigctld:
            return std::make_unique<TRigctldClient>(c.Host, c.RigctldPort, c.PollMs);
        case rsUdp:
            return std::make_unique<TRadioInfoListener>(c.Listen, c.UdpPort, c.RadioNr);
        case rsFlrig:
            return std::make_unique<TFlrigClient>(c.Host, c.FlrigPortOrDefault(), c.PollMs);
        case rsWsjtx:
            return std::make_unique<TWsjtxListener>(c.Listen, c.WsjtxPortOrDefault(), c.WsjtxIdOrAny());
        case rsNone:
            break;
        }
        // Reached for rsNone and for a value no case names, so a caller has to expect a null
        // source.
        return nullptr;
    }

    std::unique_ptr<TControlPort> MakeControlPort(TControlHost &host, int port) override
    {
        return std::make_unique<TControlServer>(host, port);
    }
};

} // namespace

TNetworkParts &SocketParts()
{
    static TSocketParts parts;
    return parts;
}
