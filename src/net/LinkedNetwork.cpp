// Linked into a program that carries the network parts itself instead of loading the module.
#include "radio/SocketParts.h"

namespace {

[[maybe_unused]] const bool g_linked = [] {
    LinkNetworkParts(SocketParts());
    return true;
}();

} // namespace
