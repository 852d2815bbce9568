/*
 * Tests ServiceArguments: name/value pairs with empty values and values that contain "=". It also
 * tests that each bad form rejects the whole line without keeping the good pair before it.
 */
#include "suite/ktbmain/service_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `words` is a by-value copy that outlives the parse, so the data() pointers stay valid during it.
bool parse(ktb::ServiceArguments& args, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    return args.parse(static_cast<int>(argv.size()), argv.data());
}

TEST(ServiceArguments, ReadsNameValuePairs) {
    ktb::ServiceArguments args;
    ASSERT_TRUE(parse(args, {"--config=C:\\Suite\\reports.ini", "--empty=", "--a=b=c"}));
    EXPECT_EQ(args.find("config"), "C:\\Suite\\reports.ini");
    EXPECT_EQ(args.find("empty"), "");
    EXPECT_EQ(args.find("a"), "b=c");
    EXPECT_EQ(args.find("missing"), std::nullopt);
}

TEST(ServiceArguments, RejectsOtherFormsAndKeepsNothing) {
    // Each bad form follows "--good=1" on a fresh object, so find("good") shows that the good pair
    // was not kept.
    for (const char* bad : {"config=x", "--config", "-c=x", "--=x", ""}) {
        ktb::ServiceArguments args;
        EXPECT_FALSE(parse(args, {"--good=1", bad})) << bad;
        EXPECT_EQ(args.find("good"), std::nullopt) << bad;
    }
}

}  // namespace
