#include "suite/flowassembly/port_services.h"

#include <gtest/gtest.h>

#include "suite/flow/service_names.h"

namespace flowstore {
namespace {

// The table answers as the list of names does, for every port of the protocols it holds and
// for those it asks the list about: other protocols, and numbers that are no port.
TEST(PortServices, AnswersAsTheListOfNames) {
    PortServices table;
    for (const int protocol : {6, 17, 1, 58, 0}) {
        for (int port = -2; port <= 65537; ++port) {
            ASSERT_EQ(table.name(protocol, port), serviceName(protocol, port))
                << protocol << " " << port;
            ASSERT_EQ(table.isService(protocol, port), isServicePort(protocol, port))
                << protocol << " " << port;
        }
    }
    EXPECT_EQ(table.name(6, 443), "https");
    EXPECT_TRUE(table.isService(17, 53));
    EXPECT_FALSE(table.isService(6, 40000));
}

}  // namespace
}  // namespace flowstore
