// The entry of the network module, which the program loads when a radio source or the
// control port is configured.
#include "radio/SocketParts.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT TNetworkParts *tolvane_network_parts()
{
    return &SocketParts();
}
