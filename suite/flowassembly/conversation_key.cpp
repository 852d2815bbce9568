/*
 * Gives both directions of a conversation one key, widening IPv4 addresses to IPv6 form so every
 * key compares alike.
 */
#include "suite/flowassembly/conversation_key.h"

#include "suite/flow/ipv6_address.h"

namespace flowstore {

FlowKey conversationKey(const PacketInfo& p, bool& senderFirst) {
    const Ipv6Address s = p.ipv6 ? p.source6 : mappedIpv4(p.source);
    const Ipv6Address d = p.ipv6 ? p.destination6 : mappedIpv4(p.destination);
    const int order = compareAddresses(s, d);
    // Equal addresses fall back to ports; a full tie keeps the sender first.
    senderFirst = order < 0 || (order == 0 && p.sourcePort <= p.destinationPort);
    return senderFirst ? FlowKey{s, p.sourcePort, d, p.destinationPort, p.protocol}
                       : FlowKey{d, p.destinationPort, s, p.sourcePort, p.protocol};
}

}  // namespace flowstore
