// What only the ClickHouse store does, on private servers that run_store_test.sh starts:
// CLICKHOUSE_A (which also knows the cluster "shards" of A and B) and CLICKHOUSE_B, each
// "127.0.0.1:PORT". Without them the tests are skipped. Its answers are checked with every
// back end's (suite/flowstore/flow_store_test.cpp).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "suite/flow/flow_literal.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flowstore/clickhouse/clickhouse_flow_store.h"
#include "suite/flowstore/clickhouse/clickhouse_url.h"
#include "suite/flowstore/clickhouse/load_tables.h"
#include "suite/flowstore/flow_store.h"
#include "suite/flowstore/reference_volumes.h"

namespace flowstore {
namespace {

using ::testing::ElementsAreArray;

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

// Generated traffic over three days, with IPv6 flows and names that differ in case.
std::vector<FlowRecord> testFlows() {
    std::vector<FlowRecord> flows;
    const std::vector<FlowRecord> generated = threeDaysOfFlows();
    for (std::size_t i = 0; i < generated.size(); i += 5)
        flows.push_back(generated[i]);
    flows.push_back(flow("20261201235959", "eth0", "10.0.0.2", "WS2.lan", "93.184.216.34",
                         "www.example.com", 6, 443, "HTTPS", 20, 5000));
    FlowRecord v6 =
        flow("20261201000001", "eth1", "0.0.0.0", "", "0.0.0.0", "v6.example", 58, 0, "", 1, 4000);
    v6.ipv6 = true;
    v6.sourceAddress6 = *parseIpv6("2001:db8::1");
    v6.destinationAddress6 = *parseIpv6("2001:db8::2");
    flows.push_back(v6);
    return flows;
}

// A few requests that read every part of the store: whole days, hours, edges, hosts.
const std::vector<FlowQuery>& testQueries() {
    static const std::vector<FlowQuery> queries = {
        {},
        {.periodFrom = "20261130093000", .periodTo = "20261201171500"},
        {.sourceHostMask = "WS*", .protocol = "tcp"},
        {.periodFrom = "20261201000000", .periodTo = "20261202000000", .service = "https"},
    };
    return queries;
}

void expectSameAnswers(FlowStore& expected, FlowStore& actual, const std::string& what) {
    for (std::size_t i = 0; i < testQueries().size(); ++i) {
        const FlowVolumes want = expected.aggregateAll(testQueries()[i]),
                          got = actual.aggregateAll(testQueries()[i]);
        for (std::size_t d = 0; d < want.size(); ++d)
            EXPECT_THAT(got[d], ElementsAreArray(want[d]))
                << what << " query " << i << " dimension " << d;
    }
}

std::int64_t totalFlows(FlowStore& store) {
    std::int64_t flows = 0;
    for (const AggregateRow& row : store.aggregate(FlowDimension::Protocol, {}))
        flows += row.flows;
    return flows;
}

// The answers of two shards are checked with every back end (flow_store_test.cpp); here, that
// both shards hold a share of the flows.
TEST(ClickHouseFlowStore, BothShardsHoldFlows) {
    NEED_SERVERS();
    const auto flows = testFlows();
    openFlowStore(url("CLICKHOUSE_B", "sharded"), OpenMode::ReadWrite);
    openFlowStore(url("CLICKHOUSE_A", "sharded", "?cluster=shards"), OpenMode::ReadWrite)
        ->insert(flows);
    auto a = openFlowStore(url("CLICKHOUSE_A", "sharded"), OpenMode::ReadOnly);
    auto b = openFlowStore(url("CLICKHOUSE_B", "sharded"), OpenMode::ReadOnly);
    EXPECT_GT(totalFlows(*a), 0);
    EXPECT_GT(totalFlows(*b), 0);
    EXPECT_EQ(totalFlows(*a) + totalFlows(*b), static_cast<std::int64_t>(flows.size()));
}

// Writers add flows only; the server's views keep the sums, and reports read whole days and
// hours from them. Seen by taking a day's flows away behind the store's back: what the sums
// answer stays, what only flows answer goes.
TEST(ClickHouseFlowStore, ReportsReadWholeDaysAndHoursFromTheSumsTheServerKeeps) {
    NEED_SERVERS();
    const auto flows = testFlows();
    auto store = openFlowStore(url("CLICKHOUSE_A", "sums"), OpenMode::ReadWrite);
    store->insert(flows);
    ClickHouseHttp http(parseClickHouseUrl(url("CLICKHOUSE_A", "sums")), {});
    const std::string size = std::to_string(flows.size()) + "\n";
    EXPECT_EQ(http.execute("SELECT sum(flow_count) FROM sums.flows_hour"), size);
    EXPECT_EQ(http.execute("SELECT sum(flow_count) FROM sums.flows_hour_name WHERE side = 0 AND "
                           "name != ''"),
              http.execute("SELECT count() FROM sums.flows WHERE src_host != ''"));
    for (const char* table :
         {"flows_day", "flows_day_total", "flows_hour_volume", "flows_hour_total"})
        EXPECT_EQ(http.execute(std::string("SELECT sum(flow_count) FROM sums.") + table +
                               " WHERE key LIKE 'p%'"),
                  size)
            << table;

    const FlowQuery day{.periodFrom = "20261201000000", .periodTo = "20261202000000"};
    const FlowQuery dayOfHosts{
        .periodFrom = "20261201000000", .periodTo = "20261202000000", .sourceHostMask = "*"};
    const FlowQuery hours{.periodFrom = "20261201090000", .periodTo = "20261201170000"};
    const FlowQuery edge{.periodFrom = "20261201093000", .periodTo = "20261201094500"};
    const FlowVolumes before[] = {store->aggregateAll(day), store->aggregateAll(dayOfHosts),
                                  store->aggregateAll(hours), store->aggregateAll(edge)};
    ASSERT_FALSE(before[3][0].empty());
    http.execute("ALTER TABLE sums.flows DROP PARTITION " +
                 std::to_string(*parseStamp("20261201000000") / 86400));
    EXPECT_TRUE(store->aggregateAll(day) == before[0]) << "a whole day from the day sums";
    EXPECT_TRUE(store->aggregateAll(dayOfHosts) == before[1]) << "a day of hosts from its hours";
    EXPECT_TRUE(store->aggregateAll(hours) == before[2]) << "whole hours from the hour volumes";
    EXPECT_TRUE(store->aggregateAll(edge) == FlowVolumes{}) << "an edge from the flows";
}

// Stores made before the sums hold flows only, and stores made before the hour sums by dimension
// or by named host lack those: reports refuse them and say how to convert them; the first writer
// adds the sums of the flows they hold, and then they answer as before.
TEST(ClickHouseFlowStore, AStoreOfEarlierLayoutsGetsItsSumsFromTheFirstWriter) {
    NEED_SERVERS();
    const auto flows = testFlows();
    auto current = openFlowStore(url("CLICKHOUSE_A", "current"), OpenMode::ReadWrite);
    current->insert(flows);
    ClickHouseHttp http(parseClickHouseUrl(url("CLICKHOUSE_A", "current")), {});
    struct Case {
        const char* database;
        std::vector<std::string> setUp;
    };
    const Case cases[] = {
        {"flowsonly",
         {"CREATE DATABASE flowsonly", "CREATE TABLE flowsonly.flows AS current.flows",
          "INSERT INTO flowsonly.flows SELECT * FROM current.flows"}},
        {"nohourvolumes",
         {"DROP TABLE nohourvolumes.flows_hour_volume_view",
          "DROP TABLE nohourvolumes.flows_hour_volume",
          "DROP TABLE nohourvolumes.flows_hour_total_view",
          "DROP TABLE nohourvolumes.flows_hour_total",
          "DROP TABLE nohourvolumes.flows_hour_name_view",
          "DROP TABLE nohourvolumes.flows_hour_name"}},
        {"nohournames",
         {"DROP TABLE nohournames.flows_hour_name_view", "DROP TABLE nohournames.flows_hour_name"}},
    };
    openFlowStore(url("CLICKHOUSE_A", "nohourvolumes"), OpenMode::ReadWrite)->insert(flows);
    openFlowStore(url("CLICKHOUSE_A", "nohournames"), OpenMode::ReadWrite)->insert(flows);
    for (const Case& c : cases) {
        for (const std::string& statement : c.setUp)
            http.execute(statement);
        const std::string earlier = url("CLICKHOUSE_A", c.database);
        try {
            openFlowStore(earlier, OpenMode::ReadOnly);
            ADD_FAILURE() << c.database << ": a store without its sums was read";
        } catch (const FlowStoreError& e) {
            EXPECT_EQ(std::string(e.what()),
                      earlier +
                          ": flow store without all the hour and day sums that reports read; "
                          "open it once for writing to add them, for example with: flowimport " +
                          earlier)
                << c.database;
        }
        openFlowStore(earlier, OpenMode::ReadWrite);
        auto converted = openFlowStore(earlier, OpenMode::ReadOnly);
        expectSameAnswers(*current, *converted, c.database);
    }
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

// The rows of every table of a database, each table's grouped by all but its sums, as one
// checksum per table: two databases that hold the same flows compare equal however their sums
// were made and merged.
std::string tableChecksums(ClickHouseHttp& http, const std::string& database) {
    std::string sums;
    for (const char* table : {"flows_hour", "flows_day", "flows_day_total", "flows_hour_volume",
                              "flows_hour_total", "flows_hour_name"}) {
        const std::string key = http.execute(
            "SELECT arrayStringConcat(groupArray(name), ', ') FROM system.columns WHERE "
            "database = '" +
            database + "' AND table = '" + table +
            "' AND name NOT IN ('flow_count', 'packet_sum', 'packet_high', 'byte_sum', "
            "'byte_high') FORMAT TSVRaw");
        const std::string keyColumns = key.substr(0, key.find('\n'));
        sums += table + std::string(": ") +
                http.execute("SELECT count(), sum(cityHash64(" + keyColumns +
                             ", c, p, ph, b, bh)) FROM (SELECT " + keyColumns +
                             ", sum(flow_count) AS c, sum(packet_sum) AS p, sum(packet_high) AS "
                             "ph, sum(byte_sum) AS b, sum(byte_high) AS bh FROM " +
                             database + "." + table + " GROUP BY " + keyColumns + ") FORMAT TSV");
    }
    return sums;
}

// Batches larger than one block pass through a load table that only commit() copies in. On one
// server the load's sums are made from its hour sums, not by the views: they are the views'.
TEST(ClickHouseFlowStore, LargeBatchesArriveWholeOrNotAtAll) {
    NEED_SERVERS();
    const auto flows = testFlows();
    auto sqlite = openFlowStore(":memory:", OpenMode::ReadWrite);
    sqlite->insert(flows);
    openFlowStore(url("CLICKHOUSE_A", "large_views"), OpenMode::ReadWrite)->insert(flows);
    ClickHouseHttp views(parseClickHouseUrl(url("CLICKHOUSE_A", "large_views")), {});
    for (const std::string database : {"large", "large_sharded"}) {
        const bool sharded = database == "large_sharded";
        if (sharded)
            openFlowStore(url("CLICKHOUSE_B", database), OpenMode::ReadWrite);
        ClickHouseFlowStore store(
            parseClickHouseUrl(url("CLICKHOUSE_A", database, sharded ? "?cluster=shards" : "")),
            OpenMode::ReadWrite, {.blockRows = 1000});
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
        expectSameAnswers(*sqlite, store, database);
        if (!sharded) {
            EXPECT_EQ(tableChecksums(http, database), tableChecksums(views, "large_views"));
        }
    }
}

// Cuts at midnight are checked with every back end. A cut inside a day keeps that day whole,
// its flows and its sums alike, until the day is past.
TEST(ClickHouseFlowStore, RetentionKeepsTheDayOfTheCutWhole) {
    NEED_SERVERS();
    auto flows = testFlows();  // from 2026-11-30 to 2026-12-02
    std::erase_if(flows, [](const FlowRecord& r) { return r.ipv6; });  // unknown to the reference
    auto store = openFlowStore(url("CLICKHOUSE_A", "retention"), OpenMode::ReadWrite);
    store->insert(flows);
    auto before = [&flows](const char* stamp) {
        return std::count_if(flows.begin(), flows.end(), [stamp](const FlowRecord& r) {
            return r.startTime < *parseStamp(stamp);
        });
    };
    const struct {
        const char* id;
        const char* cut;
        std::int64_t deleted;
    } cases[] = {
        {"before.1970", "19691231120000", 0},
        {"inside.the.first.day", "20261130235959", 0},
        {"inside.the.second.day", "20261201080000", before("20261201000000")},
        {"again", "20261201235959", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store->deleteBefore(*parseStamp(c.cut), 1000), c.deleted) << c.id;
    std::vector<FlowRecord> left = flows;
    std::erase_if(left,
                  [](const FlowRecord& r) { return r.startTime < *parseStamp("20261201000000"); });
    for (const ReferenceQuery& q :
         {ReferenceQuery{"", ""}, ReferenceQuery{"20261201000000", "20261201120000"},
          ReferenceQuery{"20261130120000", "20261201013000"}}) {
        const FlowVolumes expected = referenceVolumes(left, q),
                          got = store->aggregateAll(q.query());
        for (std::size_t d = 0; d < expected.size(); ++d)
            EXPECT_THAT(got[d], ElementsAreArray(expected[d])) << q.from << " dimension " << d;
    }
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

// The process of the server whose folder a variable names.
pid_t serverProcess(const char* folderVariable) {
    pid_t pid = 0;
    std::ifstream(server(folderVariable) + "/pid") >> pid;
    return pid;
}

// Stops the server whose folder a variable names (SIGSTOP) for the life of the object: it still
// accepts connections, as a hung server does, and answers nothing.
class StoppedServer {
  public:
    explicit StoppedServer(const char* folderVariable) : pid_(serverProcess(folderVariable)) {
        if (pid_ > 0)
            ::kill(pid_, SIGSTOP);
    }
    ~StoppedServer() {
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
    }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

  private:
    pid_t pid_ = 0;
};

TEST(ClickHouseFlowStore, AStoppedServerFailsEveryRequestWithinItsTimeout) {
    NEED_SERVERS();
    const std::string name = url("CLICKHOUSE_B", "stopped", "?timeout=0.5&insert_timeout=1");
    auto store = openFlowStore(name, OpenMode::ReadWrite);
    const auto flows = testFlows();
    store->insert(flows);
    const std::string server = "ClickHouse at " + url("CLICKHOUSE_B", "stopped");
    const struct {
        const char* id;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"open", [&] { openFlowStore(name, OpenMode::ReadOnly); },
         server + " did not answer within 0.5 s (request)"},
        {"report", [&] { store->aggregateAll({}); },
         server + " did not answer within 0.5 s (request)"},
        {"adapters", [&] { store->adapters(); }, server + " did not answer within 0.5 s (request)"},
        {"insert", [&] { store->insert(flows); },
         server + " did not answer within 1 s (insert); the batch may still be stored when the "
                  "server goes on"},
        {"retention", [&] { store->deleteBefore(*parseStamp("20261201000000"), 1000); },
         server + " did not answer within 0.5 s (request)"},
    };
    {
        StoppedServer stopped("CLICKHOUSE_DIR_B");
        for (const auto& c : cases) {
            try {
                c.call();
                ADD_FAILURE() << c.id << ": no error";
            } catch (const FlowStoreError& e) {
                EXPECT_EQ(std::string(e.what()), c.message) << c.id;
            }
        }
    }
    // The server goes on, and so does the store.
    EXPECT_GE(totalFlows(*store), static_cast<std::int64_t>(flows.size()));
}

// Kills the server of shard B as a crash would, and starts it again on its data.
void crashAndRestartServerB() {
    const pid_t pid = serverProcess("CLICKHOUSE_DIR_B");
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string restart = "bash '" + server("CLICKHOUSE_SCRIPT") + "' restart '" +
                                server("CLICKHOUSE_DIR_B") + "' > /dev/null";
    ASSERT_EQ(std::system(restart.c_str()), 0);
}

// A bulk load whose server is killed leaves its load table behind, and so does a writer that
// dies. The next writer removes such tables: at once those written before the server's last
// start, others once nothing was written to them for a while (an hour; here no time at all).
TEST(ClickHouseFlowStore, TheNextWriterRemovesLoadTablesLeftBehind) {
    NEED_SERVERS();
    const ClickHouseUrl where = parseClickHouseUrl(url("CLICKHOUSE_B", "left_behind"));
    ClickHouseHttp http(where, {});
    auto loadTables = [&http] {
        return http.execute(
            "SELECT count() FROM system.tables WHERE database = 'left_behind' AND "
            "startsWith(name, 'flows_load_')");
    };
    {
        ClickHouseFlowStore store(where, OpenMode::ReadWrite, {.blockRows = 1000});
        auto writer = store.writer();
        for (const auto& f : testFlows())
            writer->add(f);
        ASSERT_EQ(loadTables(), "1\n");
        ::kill(serverProcess("CLICKHOUSE_DIR_B"), SIGKILL);
        EXPECT_THROW(writer->commit(), FlowStoreError);
    }
    // The server's clocks count whole seconds: a table is older than a start only two seconds
    // before it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    crashAndRestartServerB();
    EXPECT_EQ(loadTables(), "1\n") << "no table left behind by the killed server";
    ClickHouseFlowStore(where, OpenMode::ReadWrite);
    EXPECT_EQ(loadTables(), "0\n") << "a table written before the server started";

    createLoadTable(http, "start_time Int64", "ORDER BY tuple()");
    ClickHouseFlowStore(where, OpenMode::ReadWrite);
    EXPECT_EQ(loadTables(), "1\n") << "a table a live writer may still fill";
    ClickHouseFlowStore(where, OpenMode::ReadWrite, {.abandonedAfter = std::chrono::seconds(0)});
    EXPECT_EQ(loadTables(), "0\n") << "a table left alone long enough";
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
            "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nConnection: close\r\n\r\n\x06shello",
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n\x06shello",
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
