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
    EXPECT_EQ(pass->rows(1, FlowDimension::SourceHost, all), (VolumeRows{{"web", 1, 1, 100}}));

    writer->insert({flow("mail", 50)});
    // Still request 1: the other dimensions come from the same pass.
    EXPECT_EQ(pass->rows(1, FlowDimension::Protocol, all), (VolumeRows{{"tcp", 1, 1, 100}}));
    // A dimension handed over already is read anew rather than given empty.
    EXPECT_EQ(pass->rows(1, FlowDimension::SourceHost, all),
              (VolumeRows{{"web", 1, 1, 100}, {"mail", 1, 1, 50}}));
    EXPECT_EQ(pass->rows(2, FlowDimension::SourceHost, all),
              (VolumeRows{{"web", 1, 1, 100}, {"mail", 1, 1, 50}}));
    std::filesystem::remove(path);
}

}  // namespace
