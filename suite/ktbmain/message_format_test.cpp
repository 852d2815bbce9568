/*
 * Table-driven test of formatMessage: plain text, one "%s", "%%", other directives kept as they
 * are, an argument that is not rescanned, and a trailing "%".
 */
#include "suite/ktbmain/message_format.h"

#include <gtest/gtest.h>

namespace {

// `id` names the case in a failure message.
struct Case {
    const char* id;
    const char* pattern;
    const char* argument;
    const char* expected;
};

TEST(MessageFormat, FillsOnlyPercentS) {
    const Case cases[] = {
        {"plain", "No container", "x", "No container"},
        {"one", "Service %s is missing", "VolumeByProtocol", "Service VolumeByProtocol is missing"},
        {"percent", "100%% of %s", "C:\\a", "100% of C:\\a"},
        {"other.directives.kept", "%d %n %s", "v", "%d %n v"},
        {"argument.not.rescanned", "%s", "%s%n", "%s%n"},
        {"trailing.percent", "at %", "v", "at %"},
    };
    for (const Case& c : cases) {
        // The case's id is streamed into the failure message, so a failure shows which row broke.
        EXPECT_EQ(ktb::formatMessage(c.pattern, c.argument), c.expected) << c.id;
    }
}

}  // namespace
