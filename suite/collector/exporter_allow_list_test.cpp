/*
 * Table-driven check that ExporterAllowList admits exactly the senders its entries cover: exact
 * IPv4 addresses, odd prefixes, IPv4 versus IPv6, IPv6 networks and mixed lists. It then checks
 * that malformed specs are refused.
 */
#include "suite/collector/exporter_allow_list.h"

#include <gtest/gtest.h>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"

namespace flowcollect {
namespace {

// IPv4 is tried first, so a dotted sender takes the mapped form that add stores. Any other text
// must be valid IPv6, since that result is dereferenced without a check.
flowstore::Ipv6Address address(const char* text) {
    if (const auto v4 = flowstore::parseIpv4(text))
        return flowstore::mappedIpv4(*v4);
    return *flowstore::parseIpv6(text);
}

TEST(ExporterAllowList, TakesTheListedAddressesAndNetworksOnly) {
    struct Case {
        const char* id;
        std::vector<const char*> specs;
        const char* sender;
        bool allowed;
    } cases[] = {
        {"empty", {}, "203.0.113.9", true},
        {"v4.exact", {"192.0.2.1"}, "192.0.2.1", true},
        {"v4.other", {"192.0.2.1"}, "192.0.2.2", false},
        {"v4.net", {"192.0.2.0/24"}, "192.0.2.200", true},
        {"v4.net.out", {"192.0.2.0/24"}, "192.0.3.1", false},
        {"v4.net.odd", {"10.0.0.0/9"}, "10.127.255.255", true},
        {"v4.net.odd.out", {"10.0.0.0/9"}, "10.128.0.0", false},
        {"v4.any", {"0.0.0.0/0"}, "198.51.100.1", true},
        {"v4.any.not.v6", {"0.0.0.0/0"}, "2001:db8::1", false},
        {"v6.net", {"2001:db8::/32"}, "2001:db8:5::1", true},
        {"v6.net.out", {"2001:db8::/32"}, "2001:db9::1", false},
        {"many", {"192.0.2.1", "2001:db8::/32"}, "2001:db8::7", true},
    };
    for (const Case& c : cases) {
        ExporterAllowList list;
        for (const char* spec : c.specs)
            ASSERT_TRUE(list.add(spec)) << c.id << " " << spec;
        EXPECT_EQ(list.allows(address(c.sender)), c.allowed) << c.id;
    }
    // Each spec fails either at the address parse (empty, a hostname, "192.0.2") or at the prefix
    // checks.
    for (const char* bad : {"", "192.0.2.1/33", "2001:db8::/129", "192.0.2.1/", "192.0.2.1/-1",
                            "host.example", "192.0.2.1/8x", "192.0.2/24"}) {
        ExporterAllowList list;
        EXPECT_FALSE(list.add(bad)) << bad;
    }
}

}  // namespace
}  // namespace flowcollect
