// The hostile datagrams through the collector's whole path without its socket: the intake,
// the writer and a real SQLite store. For each case the collector stays up, stores what the
// case says and nothing impossible, counts what it refused, and then stores the next ordinary
// flow of a new exporter.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "suite/collector/datagram_intake.h"
#include "suite/collector/flow_batch_writer.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flowstore/sqlite/sqlite_flow_store.h"
#include "tests/flowcollect/hostile_datagrams.h"

namespace flowcollect {
namespace {

using namespace flowcollect::testing;

TEST(HostileDatagrams, NeitherKillNorPoisonTheCollector) {
    // A zone with summer time: the store's clock is the local one.
    setenv("TZ", "Europe/Berlin", 1);
    const auto path =
        std::filesystem::temp_directory_path() / ("hostile-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    flowstore::SqliteFlowStore store(path.string(), flowstore::OpenMode::ReadWrite);
    flowstore::HostNames hosts;
    CollectionCounts counts;
    FlowBatchWriter writer(store, hosts, nullptr, counts, {.journal = ""});
    AdapterMap adapters;
    ExporterAllowList everyone;
    std::ostringstream logged;
    RateLimitedLog log(logged, "flowcollect");
    std::int64_t sunk = 0;
    DatagramIntake intake(adapters, everyone, {.localTime = true}, {}, {}, counts, log,
                          [&](std::vector<flowstore::FlowRecord>& batch) {
                              for (const flowstore::FlowRecord& r : batch) {
                                  EXPECT_LE(r.bytes, flowstore::kMaxFlowBytes);
                                  EXPECT_LE(r.packets, flowstore::kMaxFlowPackets);
                              }
                              sunk += static_cast<std::int64_t>(batch.size());
                              writer.push(batch);
                          });
    std::int64_t steady = 0;
    const std::vector<HostileCase> cases = hostileCases(kExportSeconds);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const HostileCase& c = cases[n];
        const std::int64_t bad = counts.badDatagrams, badCounts = counts.badCounts,
                           badTimes = counts.badTimes, unknown = counts.unknownTemplates;
        sunk = 0;
        const Sender from{"198.51.100." + std::to_string(n), 2055,
                          flowstore::mappedIpv4(0xc6336400u + static_cast<std::uint32_t>(n))};
        for (const Bytes& d : c.datagrams)
            intake.take(from, d.data(), d.size(), kExportMs, steady += 1);
        intake.finish();
        EXPECT_EQ(sunk, c.storedFlows) << c.id;
        EXPECT_EQ(counts.badDatagrams - bad, c.badDatagrams) << c.id;
        EXPECT_EQ(counts.badCounts - badCounts, c.badCounts) << c.id;
        EXPECT_EQ(counts.badTimes - badTimes, c.badTimes) << c.id;
        EXPECT_EQ(counts.unknownTemplates - unknown, c.unknownTemplateSets) << c.id;

        sunk = 0;
        const Bytes ordinary = ordinaryDatagram(kExportSeconds, 40100 + static_cast<int>(n));
        const Sender next{"203.0.113." + std::to_string(n), 2055,
                          flowstore::mappedIpv4(0xcb007100u + static_cast<std::uint32_t>(n))};
        intake.take(next, ordinary.data(), ordinary.size(), kExportMs, steady += 1);
        intake.finish();
        EXPECT_EQ(sunk, 1) << c.id << ": the next exporter's flow";
    }
    EXPECT_TRUE(writer.stop().allKept);
    // Every report over the store still has exact totals, and sees each next flow.
    const flowstore::FlowVolumes volumes = store.aggregateAll({});
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string port = std::to_string(40100 + n);
        const auto& services = volumes[static_cast<int>(flowstore::FlowDimension::Service)];
        EXPECT_TRUE(std::any_of(services.begin(), services.end(), [&](const auto& row) {
            return row.key == port && row.flows == 1;
        })) << cases[n].id;
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
}

}  // namespace
}  // namespace flowcollect
