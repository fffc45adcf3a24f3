#pragma once

// What the gate in front of the port (the radio's transmit hold) says of a selection about
// to go out.
enum TGateVerdict {
    gvSend,    // goes out now
    gvHold,    // lights but waits, undelivered, until the gate lets it go
    gvAlready, // the switch has it already: shown delivered, nothing sent
};
