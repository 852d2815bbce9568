#include "suite/flowstore/sqlite/sqlite_flow_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include <unistd.h>

#include "suite/flow/flow_literal.h"
#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flow/stamp.h"
#include "suite/flowstore/sqlite/sql_filter.h"

namespace flowstore {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A store file with its write-ahead log and the log's index.
void removeStore(const std::filesystem::path& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path.string() + suffix);
}

// Six flows whose totals per filter are worked out by hand in the cases below.
std::vector<FlowRecord> sampleFlows() {
    return {
        flow("20260101100000", "eth0", "10.0.0.1", "ws1.lan", "192.168.1.10", "files.lan", 6, 445,
             "microsoft-ds", 10, 1000),
        flow("20260101110000", "eth0", "10.0.0.2", "WS2.lan", "93.184.216.34", "www.example.com", 6,
             443, "https", 20, 5000),
        flow("20260101120000", "eth1", "10.0.1.1", "", "8.8.8.8", "dns.google", 17, 53, "domain", 2,
             150),
        flow("20260102000000", "eth0", "10.0.0.1", "ws1.lan", "8.8.8.8", "dns.google", 17, 53,
             "domain", 4, 300),
        flow("20260102093000", "eth1", "172.16.5.9", "printer_1", "10.0.0.1", "ws1.lan", 1, 0, "",
             3, 252),
        flow("20260103235959", "eth0", "10.0.0.2", "WS2.lan", "93.184.216.34", "www.example.com", 6,
             8443, "", 7, 700),
    };
}

class SqliteFlowStoreTest : public ::testing::Test {
  protected:
    SqliteFlowStoreTest() : store(":memory:", OpenMode::ReadWrite) { store.insert(sampleFlows()); }
    SqliteFlowStore store;
};

TEST_F(SqliteFlowStoreTest, AggregatesEveryFilterWithKnownTotals) {
    using D = FlowDimension;
    struct Case {
        const char* id;
        FlowQuery query;
        D dimension;
        std::vector<AggregateRow> rows;
    } cases[] = {
        {"all.source",
         {},
         D::SourceHost,
         {{"WS2.lan", 2, 27, 5700},
          {"ws1.lan", 2, 14, 1300},
          {"printer_1", 1, 3, 252},
          {"10.0.1.1", 1, 2, 150}}},
        {"all.destination",
         {},
         D::DestinationHost,
         {{"www.example.com", 2, 27, 5700},
          {"files.lan", 1, 10, 1000},
          {"dns.google", 2, 6, 450},
          {"ws1.lan", 1, 3, 252}}},
        {"all.protocol",
         {},
         D::Protocol,
         {{"tcp", 3, 37, 6700}, {"udp", 2, 6, 450}, {"icmp", 1, 3, 252}}},
        {"all.service",
         {},
         D::Service,
         {{"https", 1, 20, 5000},
          {"microsoft-ds", 1, 10, 1000},
          {"8443", 1, 7, 700},
          {"domain", 2, 6, 450},
          {"0", 1, 3, 252}}},
        {"from.inclusive",
         {.periodFrom = "20260102000000"},
         D::SourceHost,
         {{"WS2.lan", 1, 7, 700}, {"ws1.lan", 1, 4, 300}, {"printer_1", 1, 3, 252}}},
        {"to.exclusive",
         {.periodTo = "20260102000000"},
         D::Protocol,
         {{"tcp", 2, 30, 6000}, {"udp", 1, 2, 150}}},
        {"from.to",
         {.periodFrom = "20260101110000", .periodTo = "20260102093000"},
         D::Protocol,
         {{"tcp", 1, 20, 5000}, {"udp", 2, 6, 450}}},
        {"open.end",
         {.periodFrom = "20260103235959", .periodTo = "22220101000000"},
         D::Service,
         {{"8443", 1, 7, 700}}},
        {"adapter",
         {.adapter = "eth1"},
         D::SourceHost,
         {{"printer_1", 1, 3, 252}, {"10.0.1.1", 1, 2, 150}}},
        {"adapter.unknown", {.adapter = "eth2"}, D::SourceHost, {}},
        {"source.address.prefix",
         {.sourceAddressMask = "10.0.*.*"},
         D::Protocol,
         {{"tcp", 3, 37, 6700}, {"udp", 2, 6, 450}}},
        {"source.address.inner",
         {.sourceAddressMask = "10.*.0.*"},
         D::SourceHost,
         {{"WS2.lan", 2, 27, 5700}, {"ws1.lan", 2, 14, 1300}}},
        {"source.address.last",
         {.sourceAddressMask = "*.*.*.1"},
         D::SourceHost,
         {{"ws1.lan", 2, 14, 1300}, {"10.0.1.1", 1, 2, 150}}},
        {"source.address.any",
         {.sourceAddressMask = "*.*.*.*"},
         D::Protocol,
         {{"tcp", 3, 37, 6700}, {"udp", 2, 6, 450}, {"icmp", 1, 3, 252}}},
        {"source.host",
         {.sourceHostMask = "ws*"},
         D::SourceHost,
         {{"WS2.lan", 2, 27, 5700}, {"ws1.lan", 2, 14, 1300}}},
        {"dest.address",
         {.destAddressMask = "8.8.8.8"},
         D::SourceHost,
         {{"ws1.lan", 1, 4, 300}, {"10.0.1.1", 1, 2, 150}}},
        {"dest.host",
         {.destHostMask = "*.EXAMPLE.com"},
         D::Service,
         {{"https", 1, 20, 5000}, {"8443", 1, 7, 700}}},
        {"protocol", {.protocol = "udp"}, D::DestinationHost, {{"dns.google", 2, 6, 450}}},
        {"protocol.case", {.protocol = "ICMP"}, D::DestinationHost, {{"ws1.lan", 1, 3, 252}}},
        {"protocol.number", {.protocol = "6"}, D::Protocol, {{"tcp", 3, 37, 6700}}},
        {"service.name", {.service = "domain"}, D::Protocol, {{"udp", 2, 6, 450}}},
        {"service.case",
         {.service = "HTTPS"},
         D::DestinationHost,
         {{"www.example.com", 1, 20, 5000}}},
        {"service.port.unnamed",
         {.service = "8443"},
         D::DestinationHost,
         {{"www.example.com", 1, 7, 700}}},
        {"service.port.named",
         {.service = "53"},
         D::SourceHost,
         {{"ws1.lan", 1, 4, 300}, {"10.0.1.1", 1, 2, 150}}},
        {"combined",
         {.periodFrom = "20260101000000",
          .periodTo = "20260102000000",
          .adapter = "eth0",
          .sourceHostMask = "*.lan",
          .protocol = "tcp"},
         D::Service,
         {{"https", 1, 20, 5000}, {"microsoft-ds", 1, 10, 1000}}},
    };
    // Every host of the sample has one address, beside its name in each row.
    const std::map<std::string, std::string> addresses = {
        {"ws1.lan", "10.0.0.1"},       {"WS2.lan", "10.0.0.2"},
        {"10.0.1.1", "10.0.1.1"},      {"printer_1", "172.16.5.9"},
        {"files.lan", "192.168.1.10"}, {"www.example.com", "93.184.216.34"},
        {"dns.google", "8.8.8.8"},
    };
    for (Case& c : cases) {
        if (c.dimension == D::SourceHost || c.dimension == D::DestinationHost)
            for (AggregateRow& row : c.rows)
                row.addresses = {addresses.at(row.key)};
        EXPECT_THAT(store.aggregate(c.dimension, c.query), ElementsAreArray(c.rows)) << c.id;
    }
}

TEST(SqliteFlowStoreMasks, HostMaskMatchesWholeNamesWithStarOnly) {
    struct Case {
        const char* id;
        const char* mask;
        const char* name;
        bool matches;
    } cases[] = {
        {"exact", "ws1.lan", "ws1.lan", true},
        {"case", "WS1.LAN", "ws1.lan", true},
        {"prefix.star", "ws*", "ws1.lan", true},
        {"suffix.star", "*.lan", "ws1.lan", true},
        {"inner.stars", "*s*n", "ws1.lan", true},
        {"star.alone", "*", "ws1.lan", true},
        {"anchored", "ws1", "ws1.lan", false},
        {"underscore.literal", "w_1.lan", "ws1.lan", false},
        {"underscore.itself", "printer_1", "printer_1", true},
        {"underscore.not.any", "printer_1", "printerX1", false},
        {"percent.literal", "w%", "ws1.lan", false},
        {"percent.itself", "100%", "100%", true},
        {"percent.not.any", "100%", "1000", false},
        {"escape.itself", "a\\b", "a\\b", true},
        {"escape.then.percent", "a\\%", "a\\bc", false},
        {"escape.then.star", "a\\*", "a\\bc", true},
        {"question.literal", "ws?.lan", "ws1.lan", false},
    };
    for (const Case& c : cases) {
        SqliteFlowStore store(":memory:", OpenMode::ReadWrite);
        FlowRecord r = sampleFlows()[0];
        r.sourceHost = c.name;
        store.insert({r});
        const auto rows = store.aggregate(FlowDimension::SourceHost, {.sourceHostMask = c.mask});
        EXPECT_EQ(rows.size(), c.matches ? 1u : 0u) << c.id;
    }
}

TEST_F(SqliteFlowStoreTest, HostileValuesStayValues) {
    const std::string hostile[] = {
        "'; DROP TABLE flows; --", "\" OR 1=1 --",    "<script>alert(1)</script>", "%", "_",
        "a'b\"c;d%e_f\\g",         "eth0' OR '1'='1",
    };
    for (const std::string& value : hostile) {
        const FlowQuery query{
            .adapter = value, .sourceHostMask = value, .destHostMask = value, .service = value};
        const FlowFilter filter = parseFlowFilter(query);
        EXPECT_EQ(filter.sourceHosts->where, " WHERE name LIKE ? ESCAPE '\\'") << value;
        EXPECT_EQ(filter.destinationHosts->where, " WHERE name LIKE ? ESCAPE '\\'") << value;
        EXPECT_EQ(filter.services->where, " WHERE name = ? COLLATE NOCASE") << value;
        EXPECT_EQ(std::get<std::string>(filter.services->values.at(0)), value);
        EXPECT_TRUE(store.aggregate(FlowDimension::SourceHost, query).empty()) << value;
        EXPECT_TRUE(store.aggregate(FlowDimension::SourceHost, {.sourceHostMask = value}).empty())
            << value;
    }
    EXPECT_EQ(store.aggregate(FlowDimension::Protocol, {}).size(), 3u);

    FlowRecord r = sampleFlows()[0];
    r.sourceHost = hostile[0];
    store.insert({r});
    EXPECT_THAT(store.aggregate(FlowDimension::SourceHost, {.sourceHostMask = hostile[0]}),
                ElementsAreArray({AggregateRow{hostile[0], 1, 10, 1000, {"10.0.0.1"}}}));
}

TEST(SqliteFlowStoreTotals, ExactUpToTheLargestCountThenRefused) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* id;
        std::int64_t packets[2];
        std::int64_t bytes[2];
        const char* error;  // empty: the totals are the sums
    } cases[] = {
        {"bytes.at.max", {1, 1}, {kMax - 1, 1}, ""},
        {"packets.at.max", {kMax - 5, 5}, {1, 1}, ""},
        {"bytes.beyond.max",
         {1, 1},
         {kMax, kMax},
         "the byte total of the selected flows is beyond 9223372036854775807"},
        {"bytes.one.beyond",
         {1, 1},
         {kMax, 1},
         "the byte total of the selected flows is beyond 9223372036854775807"},
        {"packets.beyond.max",
         {kMax, 1},
         {1, 1},
         "the packet total of the selected flows is beyond 9223372036854775807"},
    };
    for (const auto& c : cases) {
        SqliteFlowStore store(":memory:", OpenMode::ReadWrite);
        std::vector<FlowRecord> flows = {sampleFlows()[0], sampleFlows()[0]};
        for (int i = 0; i < 2; ++i) {
            flows[i].packets = c.packets[i];
            flows[i].bytes = c.bytes[i];
        }
        store.insert(flows);
        try {
            const FlowVolumes volumes = store.aggregateAll({});
            EXPECT_STREQ(c.error, "") << c.id;
            EXPECT_THAT(volumes[static_cast<std::size_t>(FlowDimension::Protocol)],
                        ElementsAreArray({AggregateRow{"tcp", 2, c.packets[0] + c.packets[1],
                                                       c.bytes[0] + c.bytes[1]}}))
                << c.id;
        } catch (const FlowTotalsError& error) {
            EXPECT_STREQ(error.what(), c.error) << c.id;
        }
    }
}

TEST_F(SqliteFlowStoreTest, RefusesValuesThatCannotBeFilters) {
    struct Case {
        const char* id;
        FlowQuery query;
        const char* message;
    } cases[] = {
        {"from.display.form",
         {.periodFrom = "2026-01-01"},
         "period_from: \"2026-01-01\" is not a time stamp YYYYMMDDHHNNSS"},
        {"to.no.such.day",
         {.periodTo = "20260230000000"},
         "period_to: \"20260230000000\" is not a time stamp YYYYMMDDHHNNSS"},
        {"source.three.parts",
         {.sourceAddressMask = "10.0.0"},
         "source_address_mask: \"10.0.0\" is not an address mask like 10.0.*.*"},
        {"dest.octet",
         {.destAddressMask = "256.1.1.1"},
         "dest_address_mask: \"256.1.1.1\" is not an address mask like 10.0.*.*"},
        {"protocol.unknown",
         {.protocol = "gre'--"},
         "protocol: \"gre'--\" is not icmp, tcp, udp or a protocol number"},
        {"period.reversed",
         {.periodFrom = "20260103000000", .periodTo = "20260101000000"},
         "period_to: \"20260101000000\" is not after period_from \"20260103000000\""},
        {"period.empty",
         {.periodFrom = "20260103000000", .periodTo = "20260103000000"},
         "period_to: \"20260103000000\" is not after period_from \"20260103000000\""},
        {"period.open.end.after.from",
         {.periodFrom = "22230101000000", .periodTo = "22220101000000"},
         nullptr},
    };
    for (const Case& c : cases) {
        try {
            store.aggregate(FlowDimension::Protocol, c.query);
            EXPECT_EQ(c.message, nullptr) << c.id << ": no error";
        } catch (const FlowQueryError& e) {
            ASSERT_NE(c.message, nullptr) << c.id << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message) << c.id;
            EXPECT_EQ(e.what(), e.key() + ": " + e.problem()) << c.id;
        }
    }
}

TEST_F(SqliteFlowStoreTest, ListsAdaptersProtocolsAndNamedServices) {
    EXPECT_THAT(store.adapters(), ElementsAreArray({"eth0", "eth1"}));
    EXPECT_THAT(store.protocols({}), ElementsAreArray({1, 6, 17}));
    // The days a period touches: icmp is on 2 January only, udp on the 1st and 2nd.
    EXPECT_THAT(store.protocols({.periodFrom = "20260101120000", .periodTo = "20260102000000"}),
                ElementsAreArray({6, 17}));
    EXPECT_THAT(store.protocols({.periodFrom = "20260103000000"}), ElementsAreArray({6}));
    EXPECT_THAT(store.protocols({.periodTo = "20260102000001"}), ElementsAreArray({1, 6, 17}));
    EXPECT_THAT(store.services(), ElementsAreArray({"domain", "https", "microsoft-ds"}));
}

// A name stands for every address its flows came from; an address mask narrows them.
TEST_F(SqliteFlowStoreTest, RowsOfNamedHostsShowTheirAddresses) {
    store.insert({flow("20260101100000", "eth0", "10.0.0.7", "ws1.lan", "8.8.8.8", "", 17, 53,
                       "domain", 1, 80)});
    const struct {
        const char* id;
        FlowQuery query;
        std::vector<std::string> addresses;
    } cases[] = {
        {"both", {.sourceHostMask = "ws1.lan"}, {"10.0.0.1", "10.0.0.7"}},
        {"by.address", {.sourceAddressMask = "10.0.0.7"}, {"10.0.0.7"}},
        {"by.mask",
         {.sourceAddressMask = "10.0.0.*", .sourceHostMask = "ws1*"},
         {"10.0.0.1", "10.0.0.7"}},
    };
    for (const auto& c : cases) {
        const auto rows = store.aggregate(FlowDimension::SourceHost, c.query);
        ASSERT_EQ(rows.size(), 1u) << c.id;
        EXPECT_EQ(rows[0].key, "ws1.lan") << c.id;
        EXPECT_THAT(rows[0].addresses, ElementsAreArray(c.addresses)) << c.id;
    }
    for (const AggregateRow& row : store.aggregate(FlowDimension::Protocol, {}))
        EXPECT_TRUE(row.addresses.empty()) << row.key;
}

TEST(SqliteFlowStoreFiles, BatchesAddUp) {
    const auto path = std::filesystem::temp_directory_path() / "flowstore_batches_test.sqlite";
    removeStore(path);
    {
        auto store = openFlowStore(path.string(), OpenMode::ReadWrite);
        store->insert(sampleFlows());
        store->insert(sampleFlows());
    }
    SqliteFlowStore reader(path.string(), OpenMode::ReadOnly);
    EXPECT_THAT(
        reader.aggregate(FlowDimension::Protocol, {}),
        ElementsAreArray({AggregateRow{"tcp", 6, 74, 13400}, AggregateRow{"udp", 4, 12, 900},
                          AggregateRow{"icmp", 2, 6, 504}}));
    removeStore(path);
}

TEST(SqliteFlowStoreFiles, AnswersFollowNewDataFromAnyConnection) {
    const auto path = std::filesystem::temp_directory_path() / "flowstore_fresh_test.sqlite";
    std::filesystem::remove(path);
    SqliteFlowStore reader(path.string(), OpenMode::ReadWrite);
    const FlowQuery tcp{.protocol = "tcp"};
    EXPECT_TRUE(reader.aggregate(FlowDimension::Protocol, tcp).empty());

    SqliteFlowStore(path.string(), OpenMode::ReadWrite).insert({sampleFlows()[0]});
    EXPECT_THAT(reader.aggregate(FlowDimension::Protocol, tcp),
                ElementsAreArray({AggregateRow{"tcp", 1, 10, 1000}}));

    reader.insert({sampleFlows()[1]});
    EXPECT_THAT(reader.aggregate(FlowDimension::Protocol, tcp),
                ElementsAreArray({AggregateRow{"tcp", 2, 30, 6000}}));
    {
        auto uncommitted = reader.writer();
        uncommitted->add(sampleFlows()[5]);
        // The writer's own thread sees what it added so far.
        EXPECT_THAT(reader.aggregate(FlowDimension::Protocol, tcp),
                    ElementsAreArray({AggregateRow{"tcp", 3, 37, 6700}}));
    }
    EXPECT_THAT(reader.aggregate(FlowDimension::Protocol, tcp),
                ElementsAreArray({AggregateRow{"tcp", 2, 30, 6000}}));
    std::filesystem::remove(path);
}

TEST(SqliteFlowStoreFiles, ReadOnlyOpenNamesWhatIsWrong) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string missing = (dir / "flowstore_missing.sqlite").string();
    std::filesystem::remove(missing);
    try {
        SqliteFlowStore store(missing, OpenMode::ReadOnly);
        ADD_FAILURE() << "missing file opened";
    } catch (const FlowStoreError& e) {
        EXPECT_EQ(e.what(), missing + ": cannot open flow store: unable to open database file");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string empty = (dir / "flowstore_empty.sqlite").string();
    std::ofstream{empty};
    try {
        SqliteFlowStore store(empty, OpenMode::ReadOnly);
        ADD_FAILURE() << "empty file opened";
    } catch (const FlowStoreError& e) {
        EXPECT_EQ(e.what(), empty + ": not a flow store (no table flows)");
    }
    std::filesystem::remove(empty);
}

// Runs `work` in a child process that dies without cleaning up, as a killed import does.
template <typename Work>
void inKilledProcess(Work work) {
    pid_t child = ::fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A writer killed inside its transaction, with part of it already on disk: a reader that opens
// the store read-only sees the store as it was before.
TEST(SqliteFlowStoreFiles, ReadersGoOnAfterAWriterDiedInATransaction) {
    const auto path = std::filesystem::temp_directory_path() / "flowstore_killed_test.sqlite";
    removeStore(path);
    SqliteFlowStore(path.string(), OpenMode::ReadWrite).insert(sampleFlows());
    inKilledProcess([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // A small cache pushes the transaction's pages to disk long before it ends.
        sqlite3_exec(db,
                     "PRAGMA cache_size = 2; BEGIN; INSERT INTO adapters VALUES (9, 'eth9'); "
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                     "20000) INSERT INTO flow_rows (start_time, end_time, adapter_id, src_id, "
                     "dst_id, protocol, service_id, packets, bytes) SELECT i, i, 9, 1, 1, 6, 1, "
                     "1, 100 FROM n; INSERT INTO day_volumes VALUES (0, 9, 6, 1, 2, 6, 20000, "
                     "20000, 2000000);",
                     nullptr, nullptr, nullptr);
    });
    SqliteFlowStore reader(path.string(), OpenMode::ReadOnly);
    EXPECT_THAT(reader.adapters(), ElementsAreArray({"eth0", "eth1"}));
    EXPECT_THAT(reader.aggregate(FlowDimension::Protocol, {}),
                ElementsAreArray({AggregateRow{"tcp", 3, 37, 6700}, AggregateRow{"udp", 2, 6, 450},
                                  AggregateRow{"icmp", 1, 3, 252}}));
    removeStore(path);
}

}  // namespace
}  // namespace flowstore

namespace flowstore {
namespace {

FlowRecord ipv6Flow(const char* src, const char* srcHost, const char* dst, std::int64_t bytes) {
    FlowRecord r = flow("20260104100000", "eth0", "0.0.0.0", srcHost, "0.0.0.0", "", 6, 443,
                        "https", 1, bytes);
    r.ipv6 = true;
    r.sourceAddress6 = *parseIpv6(src);
    r.destinationAddress6 = *parseIpv6(dst);
    return r;
}

// IPv6 flows sit beside IPv4 ones: unnamed hosts show in RFC 5952 text,
// address masks pass them by, host masks see their names.
TEST(SqliteFlowStoreIpv6, KeepsBothFamilies) {
    SqliteFlowStore store(":memory:", OpenMode::ReadWrite);
    store.insert(sampleFlows());
    store.insert({ipv6Flow("2001:DB8:0:0:1:0:0:1", "", "2001:db8::ff", 100),
                  ipv6Flow("::ffff:10.0.0.1", "v6.lan", "fe80::1", 10)});
    struct Case {
        const char* id;
        FlowQuery query;
        std::vector<AggregateRow> sources;
    } cases[] = {
        {"host.mask.matches.name", {.sourceHostMask = "v6*"}, {{"v6.lan", 1, 1, 10}}},
        {"address.mask.wildcard",
         {.sourceAddressMask = "*.*.*.*"},
         {{"WS2.lan", 2, 27, 5700},
          {"ws1.lan", 2, 14, 1300},
          {"printer_1", 1, 3, 252},
          {"10.0.1.1", 1, 2, 150},
          {"2001:db8::1:0:0:1", 1, 1, 100},
          {"v6.lan", 1, 1, 10}}},
        {"address.mask.all.ones", {.sourceAddressMask = "255.255.255.*"}, {}},
        {"address.exact", {.sourceAddressMask = "255.255.255.255"}, {}},
        {"address.mask.no.v6",
         {.sourceAddressMask = "10.*.*.*"},
         {{"WS2.lan", 2, 27, 5700}, {"ws1.lan", 2, 14, 1300}, {"10.0.1.1", 1, 2, 150}}},
    };
    // Each name and unnamed address has one address, an IPv6 one as the store writes it.
    const std::map<std::string, std::string> addresses = {
        {"ws1.lan", "10.0.0.1"},
        {"WS2.lan", "10.0.0.2"},
        {"10.0.1.1", "10.0.1.1"},
        {"printer_1", "172.16.5.9"},
        {"2001:db8::1:0:0:1", "2001:db8::1:0:0:1"},
        {"v6.lan", formatIpv6(*parseIpv6("::ffff:10.0.0.1"))},
    };
    for (Case& c : cases) {
        for (AggregateRow& row : c.sources)
            row.addresses = {addresses.at(row.key)};
        EXPECT_THAT(store.aggregate(FlowDimension::SourceHost, c.query),
                    ElementsAreArray(c.sources))
            << c.id;
    }
    EXPECT_THAT(store.aggregate(FlowDimension::DestinationHost, {.destHostMask = "*"}),
                ::testing::Contains(AggregateRow{"2001:db8::ff", 1, 1, 100, {"2001:db8::ff"}}));
}

// A reader of a store of an earlier layout is told how to convert it.
void expectRefusedAsEarlierLayout(const std::string& path, const std::string& layout,
                                  const char* id) {
    try {
        SqliteFlowStore store(path, OpenMode::ReadOnly);
        ADD_FAILURE() << id << ": a store of the " << layout << " layout was read";
    } catch (const FlowStoreError& e) {
        EXPECT_EQ(e.what(), path + ": flow store in the " + layout +
                                " layout, which reports no longer read; open it once for writing "
                                "to convert it in place, for example with: flowimport " +
                                path)
            << id;
    }
}

// Stores of the first layout (one wide table, with or without the IPv6 columns) are refused by
// readers with a message that says how to convert them, and converted by the first writer.
TEST(SqliteFlowStoreLayout, ConvertsAStoreOfTheFirstLayout) {
    const std::string columns =
        "id INTEGER PRIMARY KEY, start_time INTEGER NOT NULL, end_time INTEGER NOT NULL, "
        "adapter TEXT NOT NULL, src_addr INTEGER NOT NULL, src_host TEXT NOT NULL, dst_addr "
        "INTEGER NOT NULL, dst_host TEXT NOT NULL, protocol INTEGER NOT NULL, dst_port INTEGER "
        "NOT NULL, service TEXT NOT NULL, packets INTEGER NOT NULL, bytes INTEGER NOT NULL";
    const std::string v4Row =
        "(1, 0, 0, 'eth0', 167772161, '', 167772162, 'b.lan', 6, 80, 'http', 2, 120)";
    const struct {
        const char* id;
        std::string sql;
        std::vector<AggregateRow> sources;
    } cases[] = {
        {"before.ipv6",
         "CREATE TABLE flows (" + columns + "); INSERT INTO flows VALUES " + v4Row,
         {{"10.0.1.1", 1, 2, 150}, {"10.0.0.1", 1, 2, 120}}},
        {"with.ipv6",
         "CREATE TABLE flows (" + columns +
             ", src_addr6 BLOB, dst_addr6 BLOB); CREATE INDEX flows_by_time ON "
             "flows(start_time); INSERT INTO flows VALUES " +
             v4Row.substr(0, v4Row.size() - 1) +
             ", NULL, NULL), (2, 7200, 7201, 'eth1', -1, '', -1, 'v6.lan', 17, 53, 'domain', 1, "
             "70, x'20010db8000000000000000000000001', x'20010db8000000000000000000000002')",
         {{"10.0.1.1", 1, 2, 150}, {"10.0.0.1", 1, 2, 120}, {"2001:db8::1", 1, 1, 70}}},
    };
    const std::string path =
        (std::filesystem::temp_directory_path() / ("flowstore_old_" + std::to_string(::getpid())))
            .string();
    for (const auto& c : cases) {
        removeStore(path);
        SqliteDatabase(path, false).execute(c.sql);
        expectRefusedAsEarlierLayout(path, "first", c.id);
        SqliteFlowStore(path, OpenMode::ReadWrite).insert({sampleFlows()[2]});
        SqliteFlowStore reader(path, OpenMode::ReadOnly);
        // Unnamed hosts: each row's address is its key.
        std::vector<AggregateRow> sources = c.sources;
        for (AggregateRow& row : sources)
            row.addresses = {row.key};
        EXPECT_THAT(reader.aggregate(FlowDimension::SourceHost, {}), ElementsAreArray(sources))
            << c.id;
        // Ad-hoc SQL against the first layout's columns goes on working.
        SqliteDatabase db(path, true);
        SqliteStatement first(db,
                              "SELECT adapter, src_addr, dst_host, dst_port, service, bytes "
                              "FROM flows ORDER BY id LIMIT 1");
        ASSERT_TRUE(first.step()) << c.id;
        EXPECT_EQ(first.text(0) + " " + first.text(1) + " " + first.text(2) + " " + first.text(3) +
                      " " + first.text(4) + " " + first.text(5),
                  "eth0 167772161 b.lan 80 http 120")
            << c.id;
    }
    removeStore(path);
}

// A store of the second layout (hour and day totals a row per key) is refused by readers with
// the same advice, and converted by the first writer; a total that had left the 64-bit range
// stays refused.
TEST(SqliteFlowStoreLayout, ConvertsAStoreOfTheSecondLayout) {
    std::string totals;
    for (const char* column : {"bucket", "adapter_id", "src_id", "dst_id", "protocol", "service_id",
                               "flows", "packets", "bytes"})
        totals += std::string(column) + " INTEGER NOT NULL, ";
    totals += "PRIMARY KEY (bucket, adapter_id, src_id, dst_id, protocol, service_id)";
    const std::string secondLayout =
        "CREATE TABLE hour_totals (" + totals + ") WITHOUT ROWID; CREATE TABLE day_totals (" +
        totals +
        ") WITHOUT ROWID; INSERT INTO hour_totals SELECT start_time - start_time % 3600, "
        "adapter_id, src_id, dst_id, protocol, service_id, COUNT(*), SUM(packets), SUM(bytes) "
        "FROM flow_rows GROUP BY 1, 2, 3, 4, 5, 6; DROP TABLE hour_blocks; "
        "PRAGMA user_version = 2;";
    const struct {
        const char* id;
        const char* change;
        const char* error;  // empty: the answer of the store before
    } cases[] = {
        {"exact", "", ""},
        {"beyond.range",
         "UPDATE hour_totals SET bytes = 1e19 WHERE bucket = (SELECT MIN(bucket) FROM "
         "hour_totals)",
         "the byte total of the selected flows is beyond 9223372036854775807"},
    };
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("flowstore_second_" + std::to_string(::getpid())))
                                 .string();
    const FlowQuery everyHost{.sourceHostMask = "*"};
    for (const auto& c : cases) {
        removeStore(path);
        std::vector<AggregateRow> before;
        {
            SqliteFlowStore store(path, OpenMode::ReadWrite);
            store.insert(sampleFlows());
            before = store.aggregate(FlowDimension::SourceHost, everyHost);
        }
        SqliteDatabase(path, false).execute(secondLayout + c.change);
        expectRefusedAsEarlierLayout(path, "second", c.id);
        SqliteFlowStore(path, OpenMode::ReadWrite);
        SqliteFlowStore reader(path, OpenMode::ReadOnly);
        try {
            EXPECT_THAT(reader.aggregate(FlowDimension::SourceHost, everyHost),
                        ElementsAreArray(before))
                << c.id;
            EXPECT_STREQ(c.error, "") << c.id;
        } catch (const FlowTotalsError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.id;
        }
        SqliteDatabase db(path, true);
        SqliteStatement left(db,
                             "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('hour_totals', "
                             "'day_totals')");
        ASSERT_TRUE(left.step());
        EXPECT_EQ(left.integer(0), 0) << c.id;
    }
    removeStore(path);
}

}  // namespace
}  // namespace flowstore
