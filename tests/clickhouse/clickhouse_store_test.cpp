// The ClickHouse store against the SQLite store on the same flows, on private servers that
// run_store_test.sh starts: CLICKHOUSE_A (which also knows the cluster "shards" of A and B)
// and CLICKHOUSE_B, each "127.0.0.1:PORT". Without them the tests are skipped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "suite/flow/flow_literal.h"
#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flow/stamp.h"
#include "suite/flowstore/clickhouse/clickhouse_flow_store.h"
#include "suite/flowstore/clickhouse/clickhouse_url.h"
#include "suite/flowstore/flow_store.h"
#include "suite/trafficgen/traffic_generator.h"

namespace flowstore {
namespace {

std::string server(const char* variable) {
    const char* value = std::getenv(variable);
    return value == nullptr ? std::string() : value;
}

std::string url(const char* variable, const std::string& database, const char* options = "") {
    return "clickhouse://" + server(variable) + "/" + database + options;
}

#define NEED_SERVERS()                                                    \
    if (server("CLICKHOUSE_A").empty() || server("CLICKHOUSE_B").empty()) \
    GTEST_SKIP() << "no ClickHouse servers (run through run_store_test.sh)"

FlowRecord flow6(const char* stamp, const char* src, const char* dst, const char* dstHost,
                 std::int64_t bytes) {
    FlowRecord r = flow(stamp, "eth1", "0.0.0.0", "", "0.0.0.0", dstHost, 58, 0, "", 1, bytes);
    r.ipv6 = true;
    r.sourceAddress6 = *parseIpv6(src);
    r.destinationAddress6 = *parseIpv6(dst);
    return r;
}

// Hand-made edge cases (unnamed hosts, IPv6, a host named like another's address, names
// that differ in case, LIKE's special characters, period edges) and generated traffic.
std::vector<FlowRecord> testFlows() {
    std::vector<FlowRecord> flows = {
        flow("20261201000000", "eth0", "10.0.0.1", "ws1.lan", "192.168.1.10", "files.lan", 6, 445,
             "microsoft-ds", 10, 1000),
        flow("20261201235959", "eth0", "10.0.0.2", "WS2.lan", "93.184.216.34", "www.example.com", 6,
             443, "HTTPS", 20, 5000),
        flow("20261202000000", "eth1", "10.0.1.1", "", "8.8.8.8", "dns.google", 17, 53, "domain", 2,
             150),
        flow("20261202120000", "eth1", "10.0.1.2", "10.0.1.1", "8.8.4.4", "", 17, 5353, "", 3, 150),
        flow("20261203080000", "' OR 1=1 --", "10.0.2.1", "lab%1_x.lan", "10.0.0.1", "ws1.lan", 1,
             0, "", 1, 84),
        flow("20261203080000", "eth0", "172.16.0.1", "Ws1.LAN", "10.0.0.9", "", 132, 9999, "", 7,
             700),
        flow6("20261204000000", "2001:db8::1", "2001:db8::2", "", 4000),
        flow6("20261204000001", "fe80::1", "::", "v6.example", 4000),
    };
    TrafficProfile profile;
    profile.start = *parseStamp("20261201000000");
    profile.days = 5;
    profile.records = 4000;
    profile.workstations = 30;
    profile.internetHosts = 200;
    TrafficGenerator generator(profile);
    for (int i = 0; i < profile.records; ++i)
        flows.push_back(generator.next());
    return flows;
}

// Every filter, alone and together, edges of periods, case-insensitive masks and names,
// and hostile values that must stay values.
std::vector<FlowQuery> testQueries() {
    std::vector<FlowQuery> queries = {
        {},
        {.periodFrom = "20261201000000", .periodTo = "22220101000000"},
        {.periodFrom = "20261201235959", .periodTo = "20261202000000"},
        {.periodFrom = "20261202000000", .periodTo = "20261203080001"},
        {.periodTo = "20261201000000"},
        {.adapter = "eth1"},
        {.adapter = "' OR 1=1 --"},
        {.adapter = "ETH1"},
        {.sourceAddressMask = "10.0.*.*"},
        {.sourceAddressMask = "10.0.1.1"},
        {.sourceAddressMask = "0.0.0.0"},
        {.sourceAddressMask = "*.*.*.*"},
        {.destAddressMask = "*.*.*.1"},
        {.sourceHostMask = "WS*"},
        {.sourceHostMask = "*.lan"},
        {.sourceHostMask = "lab%1_x*"},
        {.sourceHostMask = "lab_1*"},
        {.sourceHostMask = "*"},
        {.destHostMask = "*EXAMPLE*"},
        {.destHostMask = "' OR 1=1 --"},
        {.protocol = "UDP"},
        {.protocol = "58"},
        {.protocol = "132"},
        {.service = "https"},
        {.service = "Domain"},
        {.service = "53"},
        {.service = "0"},
        {.service = "' OR 1=1 --"},
        {.periodFrom = "20261201000000",
         .periodTo = "20261204000000",
         .adapter = "eth0",
         .sourceAddressMask = "10.*.*.*",
         .sourceHostMask = "*",
         .destAddressMask = "*.*.*.*",
         .destHostMask = "*",
         .protocol = "tcp",
         .service = "https"},
    };
    return queries;
}

// A query's answer, or the refusal's type and message.
struct Outcome {
    FlowVolumes volumes;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome(FlowStore& store, const FlowQuery& query) {
    try {
        return {store.aggregateAll(query), {}};
    } catch (const FlowQueryError& e) {
        return {{}, std::string("query: ") + e.what()};
    } catch (const FlowTotalsError& e) {
        return {{}, std::string("totals: ") + e.what()};
    }
}

// The series by the two busiest protocols and by the three busiest sources, as the report asks
// for them: SQLite reads them in the volumes' pass, ClickHouse in a query of their own.
void expectSameSeries(FlowStore& expected, FlowStore& actual, const FlowQuery& query,
                      std::size_t i) {
    for (const auto& [dimension, count] :
         {std::pair{FlowDimension::Protocol, 2u}, std::pair{FlowDimension::SourceHost, 3u}}) {
        const VolumesAndSeries want = expected.aggregateWithSeries(query, dimension, count);
        const VolumesAndSeries got = actual.aggregateWithSeries(query, dimension, count);
        EXPECT_TRUE(want.volumes == got.volumes) << "query " << i;
        EXPECT_EQ(want.series.span, got.series.span) << "query " << i;
        EXPECT_EQ(want.series.step, got.series.step) << "query " << i;
        EXPECT_EQ(want.series.keys, got.series.keys) << "query " << i;
        EXPECT_TRUE(want.series.values == got.series.values)
            << "query " << i << " split " << static_cast<int>(dimension);
    }
}

void expectSameAnswers(FlowStore& expected, FlowStore& actual, const std::vector<FlowQuery>& qs) {
    for (std::size_t i = 0; i < qs.size(); ++i) {
        const Outcome want = outcome(expected, qs[i]), got = outcome(actual, qs[i]);
        ASSERT_EQ(want.error, got.error) << "query " << i;
        if (want.error.empty())
            expectSameSeries(expected, actual, qs[i], i);
        for (std::size_t d = 0; d < 4; ++d) {
            ASSERT_EQ(want.volumes[d].size(), got.volumes[d].size())
                << "query " << i << " dimension " << d;
            for (std::size_t r = 0; r < want.volumes[d].size(); ++r) {
                const AggregateRow &a = want.volumes[d][r], &b = got.volumes[d][r];
                EXPECT_TRUE(a == b) << "query " << i << " dimension " << d << " row " << r << ": "
                                    << a.key << " " << a.flows << " " << a.bytes << " vs " << b.key
                                    << " " << b.flows << " " << b.bytes;
            }
        }
    }
}

std::int64_t totalFlows(FlowStore& store) {
    std::int64_t flows = 0;
    for (const AggregateRow& row : store.aggregate(FlowDimension::Protocol, {}))
        flows += row.flows;
    return flows;
}

TEST(ClickHouseFlowStore, GivesTheSqliteStoresAnswers) {
    NEED_SERVERS();
    const auto flows = testFlows();
    auto sqlite = openFlowStore(":memory:", OpenMode::ReadWrite);
    sqlite->insert(flows);
    auto clickhouse = openFlowStore(url("CLICKHOUSE_A", "same"), OpenMode::ReadWrite);
    clickhouse->insert(flows);
    expectSameAnswers(*sqlite, *clickhouse, testQueries());
    EXPECT_EQ(sqlite->adapters(), clickhouse->adapters());
    for (const FlowQuery& period :
         {FlowQuery{}, FlowQuery{.periodFrom = "20261203000000"},
          FlowQuery{.periodFrom = "20261201120000", .periodTo = "20261202000001"}})
        EXPECT_EQ(sqlite->protocols(period), clickhouse->protocols(period));
    EXPECT_EQ(sqlite->services(), clickhouse->services());
    // Bad values are refused in the same words, the first bad one in the same order.
    expectSameAnswers(*sqlite, *clickhouse,
                      {{.periodFrom = "2026-12-01"},
                       {.periodTo = "20261301000000"},
                       {.sourceAddressMask = "10.0.0"},
                       {.destAddressMask = "' OR 1=1 --"},
                       {.protocol = "gre"},
                       {.periodFrom = "20261202000000", .periodTo = "20261201000000"},
                       {.periodFrom = "x", .protocol = "gre"}});
    // A reader sees what the writer committed.
    auto reader = openFlowStore(url("CLICKHOUSE_A", "same"), OpenMode::ReadOnly);
    EXPECT_EQ(totalFlows(*reader), static_cast<std::int64_t>(flows.size()));
}

TEST(ClickHouseFlowStore, TwoShardsGiveTheSingleStoresAnswers) {
    NEED_SERVERS();
    const auto flows = testFlows();
    auto sqlite = openFlowStore(":memory:", OpenMode::ReadWrite);
    sqlite->insert(flows);
    // Every shard needs its own table before the Distributed table can write to it.
    openFlowStore(url("CLICKHOUSE_B", "sharded"), OpenMode::ReadWrite);
    auto sharded =
        openFlowStore(url("CLICKHOUSE_A", "sharded", "?cluster=shards"), OpenMode::ReadWrite);
    sharded->insert(flows);
    expectSameAnswers(*sqlite, *sharded, testQueries());
    // Both shards hold a share.
    auto a = openFlowStore(url("CLICKHOUSE_A", "sharded"), OpenMode::ReadOnly);
    auto b = openFlowStore(url("CLICKHOUSE_B", "sharded"), OpenMode::ReadOnly);
    EXPECT_GT(totalFlows(*a), 0);
    EXPECT_GT(totalFlows(*b), 0);
    EXPECT_EQ(totalFlows(*a) + totalFlows(*b), static_cast<std::int64_t>(flows.size()));
}

TEST(ClickHouseFlowStore, RefusesTotalsBeyondACountLikeSqlite) {
    NEED_SERVERS();
    std::vector<FlowRecord> flows;
    // 2049 flows of 2^52 bytes: the byte total passes 2^63 and wraps in 64 bits.
    for (int i = 0; i < 2049; ++i)
        flows.push_back(flow("20261201100000", "eth0", "10.0.0.1", "", "10.0.0.2", "", 6, 22, "", 1,
                             kMaxFlowBytes));
    auto sqlite = openFlowStore(":memory:", OpenMode::ReadWrite);
    sqlite->insert(flows);
    auto clickhouse = openFlowStore(url("CLICKHOUSE_A", "huge"), OpenMode::ReadWrite);
    clickhouse->insert(flows);
    const Outcome got = outcome(*clickhouse, {});
    EXPECT_EQ(got.error,
              "totals: the byte total of the selected flows is beyond 9223372036854775807");
    expectSameAnswers(*sqlite, *clickhouse, {{}, {.service = "ssh"}});
}

TEST(ClickHouseFlowStore, AWriterWithoutCommitOrWithAFailedInsertAddsNothing) {
    NEED_SERVERS();
    auto store = openFlowStore(url("CLICKHOUSE_A", "batches"), OpenMode::ReadWrite);
    const auto flows = testFlows();
    {
        auto writer = store->writer();
        for (const auto& f : flows)
            writer->add(f);
    }
    EXPECT_EQ(totalFlows(*store), 0);
    // The user "small" may use 20 MB per query: the batch's one block does not fit, so the
    // server refuses the insert after it has read part of it, and keeps none of it.
    ::setenv(kClickHouseUserVariable, "small", 1);
    auto small = openFlowStore(url("CLICKHOUSE_A", "batches"), OpenMode::ReadWrite);
    ::unsetenv(kClickHouseUserVariable);
    TrafficProfile profile;
    profile.start = *parseStamp("20261201000000");
    profile.records = 400000;
    TrafficGenerator generator(profile);
    auto writer = small->writer();
    for (int i = 0; i < profile.records; ++i)
        writer->add(generator.next());
    try {
        writer->commit();
        ADD_FAILURE() << "the insert passed the memory limit";
    } catch (const FlowStoreError& e) {
        EXPECT_NE(std::string(e.what()).find("refused the insert: Code: 241"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(totalFlows(*store), 0);
    store->insert(flows);
    EXPECT_EQ(totalFlows(*store), static_cast<std::int64_t>(flows.size()));
}

// Batches larger than one block pass through a load table that only commit() copies in.
TEST(ClickHouseFlowStore, LargeBatchesArriveWholeOrNotAtAll) {
    NEED_SERVERS();
    const auto flows = testFlows();
    auto sqlite = openFlowStore(":memory:", OpenMode::ReadWrite);
    sqlite->insert(flows);
    for (const std::string database : {"large", "large_sharded"}) {
        const bool sharded = database == "large_sharded";
        if (sharded)
            openFlowStore(url("CLICKHOUSE_B", database), OpenMode::ReadWrite);
        ClickHouseFlowStore store(
            parseClickHouseUrl(url("CLICKHOUSE_A", database, sharded ? "?cluster=shards" : "")),
            OpenMode::ReadWrite, 1000);
        ClickHouseHttp http(parseClickHouseUrl(url("CLICKHOUSE_A", database)), {});
        const std::string loadTables = "SELECT count() FROM system.tables WHERE database = '" +
                                       database + "' AND name LIKE 'flows%load%'";
        {
            auto writer = store.writer();
            for (const auto& f : flows)
                writer->add(f);
            EXPECT_EQ(http.execute(loadTables), "1\n") << database;
            EXPECT_EQ(totalFlows(store), 0) << database;
        }
        EXPECT_EQ(http.execute(loadTables), "0\n") << database;
        EXPECT_EQ(totalFlows(store), 0) << database;
        store.insert(flows);
        EXPECT_EQ(http.execute(loadTables), "0\n") << database;
        expectSameAnswers(*sqlite, store, testQueries());
    }
}

TEST(ClickHouseFlowStore, RetentionDropsWholeDaysAndDeletesTheRest) {
    NEED_SERVERS();
    const auto flows = testFlows();
    auto sqlite = openFlowStore(":memory:", OpenMode::ReadWrite);
    sqlite->insert(flows);
    auto store = openFlowStore(url("CLICKHOUSE_A", "retention"), OpenMode::ReadWrite);
    store->insert(flows);
    const std::int64_t cut = *parseStamp("20261203080000");
    std::int64_t expected = 0;
    while (const std::int64_t n = sqlite->deleteBefore(cut, 1000))
        expected += n;
    EXPECT_EQ(store->deleteBefore(cut, 1000), expected);
    // The part of the last day goes asynchronously; meanwhile no second delete starts.
    EXPECT_EQ(store->deleteBefore(cut, 1000), 0);
    for (int i = 0; i < 100 && totalFlows(*store) != totalFlows(*sqlite); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    expectSameAnswers(*sqlite, *store, {{}, {.periodFrom = "20261203080000"}});
}

TEST(ClickHouseFlowStore, CredentialsComeFromTheEnvironmentAndAPrivateFile) {
    NEED_SERVERS();
    const auto dir = std::filesystem::temp_directory_path() /
                     ("clickhouse-credentials-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "password";
    std::ofstream(file) << "flowtally-secret\n";
    ::setenv(kClickHouseUserVariable, "flowtally", 1);
    ::setenv(kClickHousePasswordFileVariable, file.c_str(), 1);
    ::chmod(file.c_str(), 0644);
    try {
        openFlowStore(url("CLICKHOUSE_A", "credentials"), OpenMode::ReadWrite);
        ADD_FAILURE() << "a password file open to others was used";
    } catch (const FlowStoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  file.string() +
                      ": a ClickHouse password file must belong to this user and be readable by "
                      "no one else (chmod 600)");
    }
    ::chmod(file.c_str(), 0600);
    EXPECT_NO_THROW(openFlowStore(url("CLICKHOUSE_A", "credentials"), OpenMode::ReadWrite));
    std::ofstream(file) << "wrong\n";
    try {
        openFlowStore(url("CLICKHOUSE_A", "credentials"), OpenMode::ReadOnly);
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const FlowStoreError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.find("wrong"), std::string::npos) << message;
        EXPECT_NE(message.find("refused the request: Code: 193"), std::string::npos) << message;
    }
    ::unsetenv(kClickHouseUserVariable);
    ::unsetenv(kClickHousePasswordFileVariable);
    std::filesystem::remove_all(dir);
}

TEST(ClickHouseFlowStore, AMissingStoreOrServerIsAStoreError) {
    NEED_SERVERS();
    const std::string missing = url("CLICKHOUSE_B", "nothing_here");
    try {
        openFlowStore(missing, OpenMode::ReadOnly);
        ADD_FAILURE();
    } catch (const FlowStoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  missing + ": not a flow store (no table nothing_here.flows)");
    }
    // A port where nothing listens: taken and released again.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    const std::string down =
        "clickhouse://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/flowtally";
    try {
        openFlowStore(down, OpenMode::ReadOnly);
        ADD_FAILURE();
    } catch (const FlowStoreError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("ClickHouse at " + down + " cannot be reached", 0),
                  0u)
            << e.what();
    }
}

// A server that answers the first request (the store's check) and then breaks off its answer
// half-way, as a server stopping during a request does.
TEST(ClickHouseFlowStore, AnAnswerCutShortIsAStoreError) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::thread peer([listener] {
        const std::string answers[] = {
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n1\n",
            "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nConnection: close\r\n\r\n\x01\x05hello",
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n\x01\x05hello",
        };
        for (const std::string& answer : answers) {
            const int client = ::accept(listener, nullptr, nullptr);
            char buffer[65536];
            ::recv(client, buffer, sizeof(buffer), 0);
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        }
    });
    const std::string name =
        "clickhouse://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/flowtally";
    auto store = openFlowStore(name, OpenMode::ReadOnly);
    try {
        store->aggregateAll({});
        ADD_FAILURE();
    } catch (const FlowStoreError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("ClickHouse at " + name + " cannot be reached", 0),
                  0u)
            << e.what();
    }
    try {
        store->aggregateAll({});
        ADD_FAILURE();
    } catch (const FlowStoreError& e) {
        EXPECT_EQ(std::string(e.what()), "ClickHouse's answer ended inside a row");
    }
    peer.join();
    ::close(listener);
}

}  // namespace
}  // namespace flowstore
