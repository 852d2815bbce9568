// Every back end against the same tables of cases: the SQLite store always, and the ClickHouse
// store on one server and on two shards when the private servers that
// tests/clickhouse/run_store_test.sh starts are given (CLICKHOUSE_A, which knows the cluster
// "shards" of A and B, and CLICKHOUSE_B, each "127.0.0.1:PORT").
#include "suite/flowstore/flow_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include "suite/flow/ipv6_address.h"
#include "suite/flowstore/reference_volumes.h"
#include "suite/flowstore/sample_flows.h"

namespace flowstore {
namespace {

using ::testing::ElementsAreArray;

// A named way to get a store: name labels every failure message, and fresh is called once per
// backend in each test, so each test starts from an empty store that no other test has written.
struct Backend {
    std::string name;
    std::function<std::unique_ptr<FlowStore>()> fresh;  // an empty store of its own
};

// Returns an empty string for an unset variable, so callers only need to test for empty.
std::string server(const char* variable) {
    const char* value = std::getenv(variable);
    return value == nullptr ? std::string() : value;
}

// The ClickHouse backends are tried only when both servers are given. With just one of them, the
// run stays SQLite-only.
bool haveClickHouse() {
    return !server("CLICKHOUSE_A").empty() && !server("CLICKHOUSE_B").empty();
}

// The static counter gives each fresh ClickHouse store a database of its own within one run:
// cases_1, cases_2 and so on. Stores from earlier cases in the same run are therefore never
// shared.
std::string freshDatabase() {
    static int count = 0;
    return "cases_" + std::to_string(++count);
}

// Two shards as a collector keeps them: reports and writers through the Distributed table,
// retention on each shard's own server.
class ShardedStore : public FlowStore {
  public:
    // Takes ownership of the store over the Distributed table and of one store per shard.
    // aggregate, insert and aggregateWithSeries are not overridden, so the base versions reach the
    // shards through the overrides below.
    ShardedStore(std::unique_ptr<FlowStore> distributed,
                 std::vector<std::unique_ptr<FlowStore>> shards)
        : distributed_(std::move(distributed)), shards_(std::move(shards)) {}
    // Reports go through the Distributed table, which answers from both shards together.
    FlowVolumes aggregateAll(const FlowQuery& query) override {
        return distributed_->aggregateAll(query);
    }
    TrafficSeries series(const FlowQuery& query, const SeriesSplit& split) override {
        return distributed_->series(query, split);
    }
    // Writers also go through the distributed store: the base insert gets its writer here, so rows
    // reach the shards through the Distributed table.
    std::vector<std::string> adapters() override { return distributed_->adapters(); }
    std::vector<int> protocols(const FlowQuery& query) override {
        return distributed_->protocols(query);
    }
    std::vector<std::string> services() override { return distributed_->services(); }
    std::unique_ptr<FlowWriter> writer() override { return distributed_->writer(); }
    // Each shard is given the same limit, so one step can delete up to limit times the number of
    // shards. The sum is returned, and it is 0 only when every shard deleted nothing.
    std::int64_t deleteBefore(std::int64_t time, std::int64_t limit) override {
        std::int64_t deleted = 0;
        for (const auto& shard : shards_)
            deleted += shard->deleteBefore(time, limit);
        return deleted;
    }

  private:
    std::unique_ptr<FlowStore> distributed_;
    std::vector<std::unique_ptr<FlowStore>> shards_;
};

// SQLite always comes first. ":memory:" has no scheme, so the file back end opens it, and each
// call gives a new empty database. The ClickHouse entries follow only with both servers, for three
// entries in all.
std::vector<Backend> backends() {
    std::vector<Backend> list = {
        {"sqlite", [] { return openFlowStore(":memory:", OpenMode::ReadWrite); }}};
    if (!haveClickHouse())
        return list;
    // Both addresses are captured by value, so the lambdas stay usable after this function
    // returns.
    const std::string a = server("CLICKHOUSE_A"), b = server("CLICKHOUSE_B");
    list.push_back({"clickhouse", [a] {
                        return openFlowStore("clickhouse://" + a + "/" + freshDatabase(),
                                             OpenMode::ReadWrite);
                    }});
    // One database name serves both shard stores and the distributed one, so the Distributed table
    // on A finds tables of that name on B and A. The cluster "shards" is the one CLICKHOUSE_A
    // knows.
    list.push_back({"two shards", [a, b] {
                        // Each shard's tables first, then the Distributed table over them.
                        const std::string database = freshDatabase();
                        std::vector<std::unique_ptr<FlowStore>> shards;
                        for (const std::string& shard : {b, a})
                            shards.push_back(openFlowStore("clickhouse://" + shard + "/" + database,
                                                           OpenMode::ReadWrite));
                        return std::make_unique<ShardedStore>(
                            openFlowStore("clickhouse://" + a + "/" + database + "?cluster=shards",
                                          OpenMode::ReadWrite),
                            std::move(shards));
                    }});
    return list;
}

// A query's answer, or the refusal's kind and message.
struct Outcome {
    FlowVolumes volumes;
    std::string error;
};

// The "query: " or "totals: " prefix tells the two kinds of refusal apart in the expected strings.
// Any other exception is not caught and fails the test.
Outcome outcome(FlowStore& store, const FlowQuery& query) {
    try {
        return {store.aggregateAll(query), {}};
    } catch (const FlowQueryError& e) {
        return {{}, std::string("query: ") + e.what()};
    } catch (const FlowTotalsError& e) {
        return {{}, std::string("totals: ") + e.what()};
    }
}

// The errors are compared first. When both outcomes are refusals, their volumes are all empty, so
// the loop over the dimensions passes trivially.
void expectSameOutcome(const Outcome& expected, const Outcome& actual, const std::string& what) {
    EXPECT_EQ(expected.error, actual.error) << what;
    for (std::size_t d = 0; d < expected.volumes.size(); ++d)
        EXPECT_THAT(actual.volumes[d], ElementsAreArray(expected.volumes[d]))
            << what << " dimension " << d;
}

// Skipping, rather than passing, makes a SQLite-only run visible in the results.
TEST(EveryBackend, IncludesClickHouseWhenItsServersAreGiven) {
    if (!haveClickHouse())
        GTEST_SKIP() << "SQLite only: no ClickHouse servers (run through run_store_test.sh)";
    EXPECT_EQ(backends().size(), 3u);
}

TEST(EveryBackend, AggregatesEveryFilterWithKnownTotals) {
    using D = FlowDimension;
    // rows are in the store's order: bytes descending, then key. Each row reads key, flows,
    // packets, bytes. For example, all.source totals 5700+1300+252+150 = 7402 bytes, the same as
    // all.protocol's 6700+450+252.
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
        {"adapter.case", {.adapter = "ETH1"}, D::SourceHost, {}},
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
        {"source.address.exact",
         {.sourceAddressMask = "10.0.1.1"},
         D::DestinationHost,
         {{"dns.google", 1, 2, 150}}},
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
        {"service.port.zero", {.service = "0"}, D::Service, {{"0", 1, 3, 252}}},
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
    // Only host dimensions carry addresses. Protocol and service rows keep empty address lists, as
    // the next test checks.
    for (Case& c : cases) {
        if (c.dimension == D::SourceHost || c.dimension == D::DestinationHost)
            for (AggregateRow& row : c.rows)
                row.addresses = {addresses.at(row.key)};
    }
    // The same cases run against every backend, each on a fresh store holding just the sample
    // flows.
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        store->insert(sampleFlows());
        // The cases show that adapter matching is case-sensitive (ETH1 finds nothing), while
        // protocol, service and host masks ignore case. A service also matches its port number,
        // named or not, and "0" matches port 0.
        for (const Case& c : cases)
            EXPECT_THAT(store->aggregate(c.dimension, c.query), ElementsAreArray(c.rows))
                << backend.name << " " << c.id;
        EXPECT_THAT(store->adapters(), ElementsAreArray({"eth0", "eth1"})) << backend.name;
        // Protocols come as numbers, ascending, and with an empty query every stored day counts.
        EXPECT_THAT(store->protocols({}), ElementsAreArray({1, 6, 17})) << backend.name;
        // The days a period touches: icmp is on 2 January only, udp on the 1st and 2nd.
        EXPECT_THAT(
            store->protocols({.periodFrom = "20260101120000", .periodTo = "20260102000000"}),
            ElementsAreArray({6, 17}))
            << backend.name;
        EXPECT_THAT(store->protocols({.periodFrom = "20260103000000"}), ElementsAreArray({6}))
            << backend.name;
        // One second past midnight reaches 2 January, so icmp's day counts and all three protocols
        // show.
        EXPECT_THAT(store->protocols({.periodTo = "20260102000001"}), ElementsAreArray({1, 6, 17}))
            << backend.name;
        // Unnamed ports such as 8443 and 0 are left out, and the names come in byte order.
        EXPECT_THAT(store->services(), ElementsAreArray({"domain", "https", "microsoft-ds"}))
            << backend.name;
    }
}

// A name stands for every address its flows came from; an address mask narrows them.
TEST(EveryBackend, RowsOfNamedHostsShowTheirAddresses) {
    // Each case expects the one ws1.lan row and the exact addresses listed for it.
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
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        store->insert(sampleFlows());
        store->insert({flow("20260101100000", "eth0", "10.0.0.7", "ws1.lan", "8.8.8.8", "", 17, 53,
                            "domain", 1, 80)});
        for (const auto& c : cases) {
            const auto rows = store->aggregate(FlowDimension::SourceHost, c.query);
            // ASSERT leaves the whole test on failure, so rows[0] is never read from an empty
            // result.
            ASSERT_EQ(rows.size(), 1u) << backend.name << " " << c.id;
            EXPECT_EQ(rows[0].key, "ws1.lan") << backend.name << " " << c.id;
            EXPECT_THAT(rows[0].addresses, ElementsAreArray(c.addresses))
                << backend.name << " " << c.id;
        }
        // Address lists belong to host rows only: no protocol row may carry one.
        for (const AggregateRow& row : store->aggregate(FlowDimension::Protocol, {}))
            EXPECT_TRUE(row.addresses.empty()) << backend.name << " " << row.key;
    }
}

// Each case's name is the source host of a flow on an adapter of its own.
TEST(EveryBackend, HostMaskMatchesWholeNamesWithStarOnly) {
    // The cases pin the mask rules. Only * is a wildcard, while _, %, ? and backslash match
    // themselves. Case is folded for ASCII but kept for other UTF-8 letters. A stored name that is
    // not UTF-8 can still match.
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
        {"utf8.itself", "h\xC3\xB6st*", "h\xC3\xB6st.lan", true},
        {"utf8.case.kept", "H\xC3\x96ST*", "h\xC3\xB6st.lan", false},
        {"name.not.utf8", "ws*", "ws\xFF.lan", true},
    };
    std::vector<FlowRecord> flows;
    for (const Case& c : cases) {
        // Each flow is a copy of the first sample flow with only the adapter and source host
        // changed. The adapter filter then isolates one flow per case, and a match gives exactly
        // one row.
        FlowRecord r = sampleFlows()[0];
        r.adapter = c.id;
        r.sourceHost = c.name;
        flows.push_back(r);
    }
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        store->insert(flows);
        for (const Case& c : cases) {
            const auto rows = store->aggregate(FlowDimension::SourceHost,
                                               {.adapter = c.id, .sourceHostMask = c.mask});
            EXPECT_EQ(rows.size(), c.matches ? 1u : 0u) << backend.name << " " << c.id;
        }
    }
}

// Filter values and stored values that look like SQL, markup or LIKE patterns must be taken
// literally: they match nothing they do not equal, and they leave the tables intact.
TEST(EveryBackend, HostileValuesStayValues) {
    const std::string hostile[] = {
        "'; DROP TABLE flows; --", "\" OR 1=1 --",    "<script>alert(1)</script>", "%", "_",
        "a'b\"c;d%e_f\\g",         "eth0' OR '1'='1",
    };
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        store->insert(sampleFlows());
        for (const std::string& value : hostile) {
            // The same value fills four filters at once, so each filter's way of handling it is
            // exercised.
            const FlowQuery query{
                .adapter = value, .sourceHostMask = value, .destHostMask = value, .service = value};
            EXPECT_TRUE(store->aggregate(FlowDimension::SourceHost, query).empty())
                << backend.name << " " << value;
            EXPECT_TRUE(
                store->aggregate(FlowDimension::SourceHost, {.sourceHostMask = value}).empty())
                << backend.name << " " << value;
        }
        // Three protocol rows after all the hostile queries show the sample flows are still all
        // there.
        EXPECT_EQ(store->aggregate(FlowDimension::Protocol, {}).size(), 3u) << backend.name;
        FlowRecord r = sampleFlows()[0];
        r.adapter = hostile[6];
        r.sourceHost = hostile[0];
        store->insert({r});
        // The stored hostile values are found again by the same values. The row has the first
        // sample flow's counts and address: 1 flow, 10 packets, 1000 bytes, 10.0.0.1.
        EXPECT_THAT(store->aggregate(FlowDimension::SourceHost,
                                     {.adapter = hostile[6], .sourceHostMask = hostile[0]}),
                    ElementsAreArray({AggregateRow{hostile[0], 1, 10, 1000, {"10.0.0.1"}}}))
            << backend.name;
    }
}

// Each case's flows are on an adapter of their own.
TEST(EveryBackend, TotalsAreExactUpToTheLargestCountThenRefused) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const char* kBytesBeyond = "the byte total of the selected flows is beyond 9223372036854775807";
    struct Case {
        const char* id;
        std::vector<std::pair<std::int64_t, std::int64_t>> packetsAndBytes;
        const char* error;  // empty: the totals are the sums
    };
    // Each pair is packets and bytes of one flow. For example, bytes.at.max sums kMax-1 and 1 to
    // exactly kMax and is accepted, while bytes.one.beyond sums kMax and 1 and is refused.
    std::vector<Case> cases = {
        {"bytes.at.max", {{1, kMax - 1}, {1, 1}}, ""},
        {"packets.at.max", {{kMax - 5, 1}, {5, 1}}, ""},
        {"bytes.beyond.max", {{1, kMax}, {1, kMax}}, kBytesBeyond},
        {"bytes.one.beyond", {{1, kMax}, {1, 1}}, kBytesBeyond},
        {"packets.beyond.max",
         {{kMax, 1}, {1, 1}},
         "the packet total of the selected flows is beyond 9223372036854775807"},
        // The largest count a flow may have, 2049 times: past 2^63, short of wrapping to 0.
        {"bytes.beyond.in.many.flows", {2049, {1, kMaxFlowBytes}}, kBytesBeyond},
        {"bytes.at.max.in.many.flows", {2047, {1, kMaxFlowBytes}}, ""},
    };
    // All cases share one store, told apart by adapter, so a refusal in one case cannot hide
    // another case's flows.
    std::vector<FlowRecord> flows;
    for (const Case& c : cases) {
        for (const auto& [packets, bytes] : c.packetsAndBytes) {
            FlowRecord r = sampleFlows()[0];
            r.adapter = c.id;
            r.packets = packets;
            r.bytes = bytes;
            flows.push_back(r);
        }
    }
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        store->insert(flows);
        for (const Case& c : cases) {
            // The key is "tcp" because every flow here is a copy of the first sample flow, which
            // is TCP.
            AggregateRow sums{"tcp", 0, 0, 0};
            for (const auto& [packets, bytes] : c.packetsAndBytes) {
                ++sums.flows;
                // The builtin stores the sum even on overflow, and its result is ignored. The sums
                // are compared only for cases that expect no error, where they never overflow.
                __builtin_add_overflow(sums.packets, packets, &sums.packets);
                __builtin_add_overflow(sums.bytes, bytes, &sums.bytes);
            }
            const Outcome got = outcome(*store, {.adapter = c.id});
            // An empty expected error means an answer with no refusal. Otherwise the message must
            // come from a FlowTotalsError, hence the "totals: " prefix.
            EXPECT_EQ(got.error, *c.error ? std::string("totals: ") + c.error : "")
                << backend.name << " " << c.id;
            if (!*c.error) {
                // Only the protocol dimension is checked, since all of each case's flows share one
                // protocol row.
                EXPECT_THAT(got.volumes[static_cast<std::size_t>(FlowDimension::Protocol)],
                            ElementsAreArray({sums}))
                    << backend.name << " " << c.id;
            }
        }
    }
}

// Each message names the field in its snake_case form and quotes the value. Bytes that are not
// UTF-8 are written as \xHH. Only the first bad field in field order is reported, and the period
// must be strictly increasing: equal ends are refused.
TEST(EveryBackend, RefusesValuesThatCannotBeFiltersInTheSameWords) {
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
        {"to.no.such.month",
         {.periodTo = "20261301000000"},
         "period_to: \"20261301000000\" is not a time stamp YYYYMMDDHHNNSS"},
        {"source.three.parts",
         {.sourceAddressMask = "10.0.0"},
         "source_address_mask: \"10.0.0\" is not an address mask like 10.0.*.*"},
        {"dest.octet",
         {.destAddressMask = "256.1.1.1"},
         "dest_address_mask: \"256.1.1.1\" is not an address mask like 10.0.*.*"},
        {"dest.hostile",
         {.destAddressMask = "' OR 1=1 --"},
         "dest_address_mask: \"' OR 1=1 --\" is not an address mask like 10.0.*.*"},
        {"protocol.unknown",
         {.protocol = "gre'--"},
         "protocol: \"gre'--\" is not icmp, tcp, udp or a protocol number"},
        {"source.host.not.utf8",
         {.sourceHostMask = "\xFF\xFE*"},
         "source_host_mask: \"\\xFF\\xFE*\" is not UTF-8 text"},
        {"dest.host.cut.short",
         {.destHostMask = "*h\xC3"},
         "dest_host_mask: \"*h\\xC3\" is not UTF-8 text"},
        {"dest.host.stray.continuation",
         {.destHostMask = "*\xA9.lan"},
         "dest_host_mask: \"*\\xA9.lan\" is not UTF-8 text"},
        {"first.bad.value.named",
         {.periodFrom = "x", .protocol = "gre"},
         "period_from: \"x\" is not a time stamp YYYYMMDDHHNNSS"},
        {"period.reversed",
         {.periodFrom = "20260103000000", .periodTo = "20260101000000"},
         "period_to: \"20260101000000\" is not after period_from \"20260103000000\""},
        {"period.empty",
         {.periodFrom = "20260103000000", .periodTo = "20260103000000"},
         "period_to: \"20260103000000\" is not after period_from \"20260103000000\""},
    };
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        store->insert(sampleFlows());
        for (const Case& c : cases)
            EXPECT_EQ(outcome(*store, c.query).error, std::string("query: ") + c.message)
                << backend.name << " " << c.id;
    }
}

FlowRecord ipv6Flow(const char* src, const char* srcHost, const char* dst, std::int64_t bytes) {
    FlowRecord r = flow("20260104100000", "eth0", "0.0.0.0", srcHost, "0.0.0.0", "", 6, 443,
                        "https", 1, bytes);
    r.ipv6 = true;
    r.sourceAddress6 = *parseIpv6(src);
    r.destinationAddress6 = *parseIpv6(dst);
    return r;
}

// IPv6 flows sit beside IPv4 ones: unnamed hosts show in RFC 5952 text, address masks pass
// them by, host masks see their names.
TEST(EveryBackend, KeepsBothAddressFamilies) {
    // The first flow's source is written as 2001:DB8:0:0:1:0:0:1. It shows as 2001:db8::1:0:0:1:
    // lowercase, with the first of the two equal zero runs compressed.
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
        {"address.zero", {.sourceAddressMask = "0.0.0.0"}, {}},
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
    // As in the first test, each host row's address is attached from the map.
    for (Case& c : cases)
        for (AggregateRow& row : c.sources)
            row.addresses = {addresses.at(row.key)};
    // The two IPv6 flows are added after the sample flows. Each has 1 packet: 100 bytes for the
    // unnamed source, 10 for v6.lan.
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        store->insert(sampleFlows());
        store->insert({ipv6Flow("2001:DB8:0:0:1:0:0:1", "", "2001:db8::ff", 100),
                       ipv6Flow("::ffff:10.0.0.1", "v6.lan", "fe80::1", 10)});
        for (const Case& c : cases)
            EXPECT_THAT(store->aggregate(FlowDimension::SourceHost, c.query),
                        ElementsAreArray(c.sources))
                << backend.name << " " << c.id;
        // An unnamed IPv6 destination is keyed by its text form and lists it as its only address.
        EXPECT_THAT(store->aggregate(FlowDimension::DestinationHost, {.destHostMask = "*"}),
                    ::testing::Contains(AggregateRow{"2001:db8::ff", 1, 1, 100, {"2001:db8::ff"}}))
            << backend.name;
    }
}

// The expected volumes come from summing the single flows directly, without any store. The failure
// message lists the query's fields so that the failing edge can be identified.
void expectReferenceVolumes(FlowStore& store, const std::vector<FlowRecord>& flows,
                            const ReferenceQuery& q, const std::string& backend) {
    const FlowVolumes expected = referenceVolumes(flows, q), actual = store.aggregateAll(q.query());
    for (std::size_t d = 0; d < expected.size(); ++d)
        EXPECT_THAT(actual[d], ElementsAreArray(expected[d]))
            << backend << " " << q.from << " " << q.to << " " << q.adapter << q.protocol << q.port
            << q.source << " dimension " << d;
}

// Stored in batches, so that totals of one bucket are added to across commits; the later
// flows first, so that the order of storing does not follow time as it mostly does.
void insertNewestFirst(FlowStore& store, const std::vector<FlowRecord>& flows,
                       std::size_t batchSize) {
    // end counts down from the back: 10 flows in batches of 4 give [6,10), [2,6), then [0,2).
    // Subtracting min(end, batchSize) keeps end from wrapping below zero, and batchSize must be at
    // least 1 for end to fall.
    std::vector<FlowRecord> batch;
    for (std::size_t end = flows.size(); end > 0; end -= std::min(end, batchSize)) {
        batch.assign(flows.begin() + static_cast<std::ptrdiff_t>(end - std::min(end, batchSize)),
                     flows.begin() + static_cast<std::ptrdiff_t>(end));
        store.insert(batch);
    }
}

// Stores answer from day and hour totals where they can: every answer must still equal the
// sum over the single flows, at any edge of a period, and with filters.
TEST(EveryBackend, AnswersEqualTheSumOfTheFlowsAtAnyEdge) {
    // The expected answers always come from flows in their original order, since the sums do not
    // depend on the order of storing.
    const std::vector<FlowRecord> flows = threeDaysOfFlows();
    const std::vector<ReferenceQuery> cases = periodEdgeCases();
    // Commits that each touch most hours, so that every hour's totals come from many of them.
    std::vector<FlowRecord> shuffled = flows;
    // The fixed seed makes the shuffle, and so the commits, the same in every run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        // The first store gets large batches that follow time backwards.
        insertNewestFirst(*store, flows, 7000);
        for (const ReferenceQuery& q : cases)
            expectReferenceVolumes(*store, flows, q, backend.name);
        // The second store gets small shuffled batches, so that each hour's totals are built up
        // across many commits.
        auto collected = backend.fresh();
        insertNewestFirst(*collected, shuffled, 500);
        for (const ReferenceQuery& q : cases)
            expectReferenceVolumes(*collected, flows, q, backend.name + " collected");
    }
}

// A cut at midnight, where every store's retention is exact: whole days go, whatever the limit.
TEST(EveryBackend, RetentionAtMidnightLeavesTheSumsOfTheFlowsLeft) {
    // The cut is midnight at the start of 1 December. left holds exactly the flows that must
    // survive retention.
    std::vector<FlowRecord> flows = threeDaysOfFlows();
    const std::int64_t cut = *parseStamp("20261201000000");
    std::vector<FlowRecord> left = flows;
    std::erase_if(left, [&](const FlowRecord& r) { return r.startTime < cut; });
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        store->insert(flows);
        std::int64_t deleted = 0;
        // Steps of 1500 are repeated until one deletes nothing. Their sum must equal the number of
        // flows started before the cut.
        for (std::int64_t step; (step = store->deleteBefore(cut, 1500)) > 0;)
            deleted += step;
        EXPECT_EQ(deleted, static_cast<std::int64_t>(flows.size() - left.size())) << backend.name;
        // The three queries check all that is left: a whole day after the cut, and a period across
        // the cut on eth0.
        for (const ReferenceQuery& q :
             {ReferenceQuery{"", ""}, ReferenceQuery{"20261201000000", "20261202000000"},
              ReferenceQuery{"20261130130000", "20261201140000", "eth0"}})
            expectReferenceVolumes(*store, left, q, backend.name);
    }
}

// Generated traffic and hand-made edge cases (unnamed hosts, IPv6, a host named like another's
// address, names that differ in case, LIKE's special characters, period edges) give the SQLite
// store's answers on every back end, for every filter alone and all together.
std::vector<FlowRecord> edgeCaseFlows() {
    // IPv6 flows on eth1 with protocol 58, port 0, no service and no source name.
    auto flow6 = [](const char* stamp, const char* src, const char* dst, const char* dstHost,
                    std::int64_t bytes) {
        FlowRecord r = flow(stamp, "eth1", "0.0.0.0", "", "0.0.0.0", dstHost, 58, 0, "", 1, bytes);
        r.ipv6 = true;
        r.sourceAddress6 = *parseIpv6(src);
        r.destinationAddress6 = *parseIpv6(dst);
        return r;
    };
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
    // 4000 generated flows over five days from the same start as the hand-made ones follow them.
    TrafficGenerator generator({.start = *parseStamp("20261201000000"),
                                .days = 5,
                                .records = 4000,
                                .workstations = 30,
                                .internetHosts = 200});
    for (int i = 0; i < 4000; ++i)
        flows.push_back(generator.next());
    return flows;
}

// The series by the two busiest protocols and by the three busiest sources, as the report asks
// for them, with the volumes: SQLite reads both in one pass, ClickHouse in queries of their own.
void expectSameSeries(FlowStore& expected, FlowStore& actual, const FlowQuery& query,
                      const std::string& what) {
    // Both stores go through aggregateWithSeries, so a store's one-pass path is compared with
    // another store's path. Every part of the series is checked: span, step, keys and values.
    for (const auto& [dimension, count] :
         {std::pair{FlowDimension::Protocol, 2u}, std::pair{FlowDimension::SourceHost, 3u}}) {
        const VolumesAndSeries want = expected.aggregateWithSeries(query, dimension, count);
        const VolumesAndSeries got = actual.aggregateWithSeries(query, dimension, count);
        const std::string split = what + " split " + std::to_string(static_cast<int>(dimension));
        EXPECT_TRUE(want.volumes == got.volumes) << split;
        EXPECT_EQ(want.series.span, got.series.span) << split;
        EXPECT_EQ(want.series.step, got.series.step) << split;
        EXPECT_EQ(want.series.keys, got.series.keys) << split;
        EXPECT_TRUE(want.series.values == got.series.values) << split;
    }
}

// The SQLite store is the reference. Every backend, a second SQLite store included, must give the
// same answers, refusals and series for each query.
TEST(EveryBackend, GivesTheSqliteStoresAnswers) {
    const FlowQuery queries[] = {
        {},
        {.periodFrom = "20261201000000", .periodTo = "22220101000000"},
        {.periodFrom = "20261201235959", .periodTo = "20261202000000"},
        {.periodFrom = "20261202000000", .periodTo = "20261203080001"},
        {.periodFrom = "20261201093000", .periodTo = "20261203171500"},
        {.periodTo = "20261201000000"},
        {.adapter = "eth1"},
        {.adapter = "' OR 1=1 --"},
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
        {.periodFrom = "20261201093000",
         .periodTo = "20261203171500",
         .sourceAddressMask = "10.1.0.*"},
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
    const std::vector<FlowRecord> flows = edgeCaseFlows();
    // The reference store is opened apart from backends(), so it is never the store under test.
    auto sqlite = openFlowStore(":memory:", OpenMode::ReadWrite);
    sqlite->insert(flows);
    for (const Backend& backend : backends()) {
        auto store = backend.fresh();
        store->insert(flows);
        for (std::size_t i = 0; i < std::size(queries); ++i) {
            const std::string what = backend.name + " query " + std::to_string(i);
            const Outcome want = outcome(*sqlite, queries[i]);
            expectSameOutcome(want, outcome(*store, queries[i]), what);
            // Series are compared only for accepted queries, since a refused query has no series
            // to compare.
            if (want.error.empty())
                expectSameSeries(*sqlite, *store, queries[i], what);
        }
        EXPECT_EQ(sqlite->adapters(), store->adapters()) << backend.name;
        // These three periods touch, in turn: every day; the 3rd onwards; and the 1st plus one
        // second of the 2nd.
        for (const FlowQuery& period :
             {FlowQuery{}, FlowQuery{.periodFrom = "20261203000000"},
              FlowQuery{.periodFrom = "20261201120000", .periodTo = "20261202000001"}})
            EXPECT_EQ(sqlite->protocols(period), store->protocols(period)) << backend.name;
        EXPECT_EQ(sqlite->services(), store->services()) << backend.name;
    }
}

}  // namespace
}  // namespace flowstore
