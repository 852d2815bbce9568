// Names of well-known destination ports. The importers name a flow's service
// from this table when the data does not carry a name; it is built in so that
// imports give the same names on every machine.
#pragma once

#include <string>

namespace flowstore {

// The service name of a port for the protocol, or empty when it has none.
std::string serviceName(int protocol, int port);

// True for ports a server listens on (named, or below 1024): used to tell
// the initiator of a conversation from its responder.
bool isServicePort(int protocol, int port);

}  // namespace flowstore
