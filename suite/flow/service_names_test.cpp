#include "suite/flow/service_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "platform/ini_file.h"
#include "suite/flow/protocol_names.h"

namespace flowstore {
namespace {

// The services file an installation gives the parameters dialog names each port as the
// report does, and offers every service the report names: choosing a service then asks for
// the traffic the page shows under that name.
TEST(ServiceNames, TheInstalledServicesFileUsesTheReportsNames) {
    const auto ini = platform::readIniFile(APPLICATION_SERVICES_INI);
    ASSERT_TRUE(ini.has_value()) << APPLICATION_SERVICES_INI;
    EXPECT_EQ(ini->firstBadLine, 0);
    std::set<std::pair<int, int>> offered;
    for (const platform::IniEntry& entry : ini->entries) {
        const int protocol = entry.section == "tcp" ? kTcp : entry.section == "udp" ? kUdp : -1;
        ASSERT_NE(protocol, -1) << "section [" << entry.section << "]";
        const int port = std::stoi(entry.key);
        EXPECT_EQ(entry.value, serviceName(protocol, port)) << entry.section << " " << port;
        EXPECT_TRUE(offered.emplace(protocol, port).second) << entry.section << " " << port;
    }
    for (const int protocol : {kTcp, kUdp}) {
        for (int port = 1; port <= 65535; ++port) {
            if (!serviceName(protocol, port).empty()) {
                EXPECT_TRUE(offered.contains({protocol, port}))
                    << protocolName(protocol) << " " << port << " " << serviceName(protocol, port)
                    << " is not offered";
            }
        }
    }
}

}  // namespace
}  // namespace flowstore
