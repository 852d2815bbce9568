#include "suite/containers/shared_volume_pass.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using flowstore::FlowDimension;
using flowstore::FlowRecord;
using flowstore::VolumeRows;

FlowRecord flow(const char* source, std::int64_t bytes) {
    return FlowRecord{.startTime = 1000,
                      .endTime = 1000,
                      .adapter = "eth0",
                      .sourceAddress = 0x0a000001,
                      .sourceHost = source,
                      .destinationAddress = 0x0a000002,
                      .destinationHost = "db",
                      .protocol = 6,
                      .destinationPort = 443,
                      .service = "https",
                      .packets = 1,
                      .bytes = bytes};
}

// The four services of one request read one pass; the next request reads the store anew.
TEST(SharedVolumePass, OnePassPerRequestServesEveryDimension) {
    const auto path = std::filesystem::temp_directory_path() / "shared_volume_pass_test.sqlite";
    std::filesystem::remove(path);
    auto writer = flowstore::openFlowStore(path.string(), flowstore::OpenMode::ReadWrite);
    writer->insert({flow("web", 100)});

    auto pass = containers::sharedVolumePass(path.string());
    EXPECT_EQ(pass, containers::sharedVolumePass(path.string()));
    const flowstore::FlowQuery all;
    EXPECT_EQ(pass->rows(1, FlowDimension::SourceHost, all),
              (VolumeRows{{"web", 1, 1, 100, {"10.0.0.1"}}}));
    ASSERT_TRUE(pass->series(1).has_value());
    EXPECT_EQ(pass->series(1)->series.keys, std::vector<std::string>{"tcp"});
    EXPECT_FALSE(pass->series(2).has_value());

    writer->insert({flow("mail", 50)});
    // Still request 1: the other dimensions come from the same pass.
    EXPECT_EQ(pass->rows(1, FlowDimension::Protocol, all), (VolumeRows{{"tcp", 1, 1, 100}}));
    // A dimension handed over already is read anew rather than given empty.
    EXPECT_EQ(pass->rows(1, FlowDimension::SourceHost, all),
              (VolumeRows{{"web", 1, 1, 100, {"10.0.0.1"}}, {"mail", 1, 1, 50, {"10.0.0.1"}}}));
    EXPECT_EQ(pass->rows(2, FlowDimension::SourceHost, all),
              (VolumeRows{{"web", 1, 1, 100, {"10.0.0.1"}}, {"mail", 1, 1, 50, {"10.0.0.1"}}}));
    // The series of request 2 counts both flows, in the minute they started (its 17th): the
    // hour that holds them, from the start of their day.
    const auto stored = pass->series(2);
    ASSERT_TRUE(stored.has_value());
    const flowstore::TrafficSeries& series = stored->series;
    EXPECT_EQ(series.span, (flowstore::TimeSpan{0, 3600}));
    EXPECT_EQ(series.step, 60);
    ASSERT_EQ(series.values.size(), 60u);
    EXPECT_EQ(series.values[16].bytes, 150);
    std::filesystem::remove(path);
}

// By protocol; a request for one protocol by source host.
TEST(SharedVolumePass, SeriesSplitByProtocolOrBySource) {
    EXPECT_EQ(containers::seriesDimensionFor({}), FlowDimension::Protocol);
    EXPECT_EQ(containers::seriesDimensionFor({.service = "https"}), FlowDimension::Protocol);
    EXPECT_EQ(containers::seriesDimensionFor({.protocol = "tcp"}), FlowDimension::SourceHost);
}

}  // namespace
