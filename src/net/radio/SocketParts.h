#pragma once

#include "radio/NetworkParts.h"

// The sources and the control port on Qt's sockets.
TNetworkParts &SocketParts();
