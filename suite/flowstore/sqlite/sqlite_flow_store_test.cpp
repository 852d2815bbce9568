#include "suite/flowstore/sqlite/sqlite_flow_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "suite/flowstore/sample_flows.h"
#include "suite/flowstore/sqlite/sql_filter.h"

namespace flowstore {
namespace {

using ::testing::ElementsAreArray;

// A store file with its write-ahead log and the log's index.
void removeStore(const std::filesystem::path& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path.string() + suffix);
}

// A value reaches SQL only as a bound parameter: the statement's text is the same for any value.
TEST(SqliteFlowStoreFilters, HostileValuesAreBoundNotWritten) {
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
    }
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

// A key is a name or an address (a port): entries whose keys read the same are one row, however
// they are stored, and a key added by a writer that was rolled back is no key of the next one.
TEST(SqliteFlowStoreKeys, EntriesOfTheSameKeyAreOneRow) {
    SqliteFlowStore store(":memory:", OpenMode::ReadWrite);
    {
        auto rolledBack = store.writer();
        rolledBack->add(flow("20260101100000", "eth0", "10.7.7.7", "gone.lan", "10.0.0.9", "", 6,
                             7777, "gone", 1, 10));
    }
    store.insert({
        // A host named like another's address, the same name on two addresses.
        flow("20260101100000", "eth0", "10.1.1.1", "10.9.9.9", "10.0.0.9", "", 6, 8080, "", 1, 100),
        flow("20260101100001", "eth0", "10.9.9.9", "", "10.0.0.9", "", 6, 9999, "8080", 2, 200),
        flow("20260101100002", "eth0", "10.2.2.2", "web.lan", "10.0.0.9", "", 17, 53, "", 1, 40),
        flow("20260101100003", "eth0", "10.3.3.3", "web.lan", "10.0.0.9", "", 17, 53, "", 1, 30),
        // The ids the rolled-back writer handed out, now another host's and service's.
        flow("20260101100004", "eth0", "10.8.8.8", "new.lan", "10.0.0.9", "", 6, 7000, "kept", 1,
             5),
    });
    EXPECT_THAT(store.aggregate(FlowDimension::SourceHost, {}),
                ElementsAreArray({AggregateRow{"10.9.9.9", 2, 3, 300, {"10.1.1.1", "10.9.9.9"}},
                                  AggregateRow{"web.lan", 2, 2, 70, {"10.2.2.2", "10.3.3.3"}},
                                  AggregateRow{"new.lan", 1, 1, 5, {"10.8.8.8"}}}));
    // A service named like another's port.
    EXPECT_THAT(store.aggregate(FlowDimension::Service, {}),
                ElementsAreArray({AggregateRow{"8080", 2, 3, 300}, AggregateRow{"53", 2, 2, 70},
                                  AggregateRow{"kept", 1, 1, 5}}));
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

// A writer dropped without commit takes its new hosts' ids and keys with it: a later, smaller
// batch is stored as a fresh store stores it, names and all. The dropped hosts' ids span more
// than one block of keys.
TEST(SqliteFlowStoreFiles, AWriterAfterARolledBackOneStoresItsBatch) {
    const auto path = std::filesystem::temp_directory_path() / "flowstore_rolled_back_test.sqlite";
    const auto freshPath = std::filesystem::temp_directory_path() / "flowstore_fresh_test.sqlite";
    removeStore(path);
    removeStore(freshPath);
    SqliteFlowStore store(path.string(), OpenMode::ReadWrite);
    {
        auto dropped = store.writer();
        for (int i = 0; i < 1500; ++i) {
            const std::string source =
                "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
            dropped->add(flow("20260101100000", "eth0", source.c_str(), "", "8.8.8.8", "dns.google",
                              17, 53, "domain", 1, 80));
        }
    }
    const std::vector<FlowRecord> one{sampleFlows().back()};
    store.insert(one);
    SqliteFlowStore fresh(freshPath.string(), OpenMode::ReadWrite);
    fresh.insert(one);
    for (const FlowDimension d : {FlowDimension::SourceHost, FlowDimension::DestinationHost,
                                  FlowDimension::Protocol, FlowDimension::Service})
        EXPECT_EQ(store.aggregate(d, {}), fresh.aggregate(d, {})) << static_cast<int>(d);
    removeStore(path);
    removeStore(freshPath);
}

}  // namespace
}  // namespace flowstore

namespace flowstore {
namespace {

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

// SQL that turns a store of the current layout into one of the fifth: no hour volumes; of the
// fourth: no dictionary keys either; of the third: day volumes a row per key, an index on the
// flows' start, no minutes; and of the second: hour and day totals a row per key instead of
// the hour blocks.
std::string fifthLayoutSql() {
    return "DROP TABLE hour_volume_blocks; PRAGMA user_version = 5;";
}

std::string fourthLayoutSql() {
    return fifthLayoutSql() +
           "DROP TABLE host_keys; DROP TABLE service_keys; DROP INDEX hosts_by_name; "
           "PRAGMA user_version = 4;";
}

std::string thirdLayoutSql() {
    std::string volumes =
        "CREATE TABLE day_volumes (bucket INTEGER NOT NULL, adapter_id INTEGER NOT NULL, "
        "protocol INTEGER NOT NULL, service_id INTEGER NOT NULL, dimension INTEGER NOT NULL, "
        "key_id INTEGER NOT NULL, flows INTEGER NOT NULL, packets INTEGER NOT NULL, bytes "
        "INTEGER NOT NULL, PRIMARY KEY (bucket, adapter_id, protocol, service_id, dimension, "
        "key_id)) WITHOUT ROWID; ";
    const char* keys[] = {"src_id", "dst_id", "protocol", "service_id"};
    for (int d = 0; d < 4; ++d)
        volumes +=
            "INSERT INTO day_volumes SELECT start_time - start_time % 86400, adapter_id, "
            "protocol, service_id, " +
            std::to_string(d) + ", " + keys[d] +
            ", COUNT(*), SUM(packets), SUM(bytes) FROM flow_rows GROUP BY 1, 2, 3, 4, 6; ";
    return fourthLayoutSql() + volumes +
           "DROP TABLE day_blocks; DROP TABLE minute_blocks; DROP TABLE flow_minutes; "
           "CREATE INDEX flow_rows_by_time ON flow_rows (start_time); PRAGMA user_version = 3;";
}

std::string secondLayoutSql() {
    std::string totals;
    for (const char* column : {"bucket", "adapter_id", "src_id", "dst_id", "protocol", "service_id",
                               "flows", "packets", "bytes"})
        totals += std::string(column) + " INTEGER NOT NULL, ";
    totals += "PRIMARY KEY (bucket, adapter_id, src_id, dst_id, protocol, service_id)";
    return thirdLayoutSql() + "CREATE TABLE hour_totals (" + totals +
           ") WITHOUT ROWID; CREATE TABLE day_totals (" + totals +
           ") WITHOUT ROWID; INSERT INTO hour_totals SELECT start_time - start_time % 3600, "
           "adapter_id, src_id, dst_id, protocol, service_id, COUNT(*), SUM(packets), SUM(bytes) "
           "FROM flow_rows GROUP BY 1, 2, 3, 4, 5, 6; DROP TABLE hour_blocks; "
           "PRAGMA user_version = 2;";
}

// Stores of the second layout (hour and day totals a row per key), the third (day volumes a row
// per key), the fourth (no dictionary keys) and the fifth (no hour volumes) are refused by readers
// with the same advice, and converted by the first writer: every answer stays, at the edges of
// minutes too, and a total that had left the 64-bit range stays refused.
TEST(SqliteFlowStoreLayout, ConvertsStoresOfTheSecondToFifthLayouts) {
    const std::string beyond = "the byte total of the selected flows is beyond 9223372036854775807";
    const FlowQuery everyHost{.sourceHostMask = "*"};
    const FlowQuery minuteEdges{.periodFrom = "20260101095930", .periodTo = "20260102093130"};
    const struct {
        const char* id;
        const char* layout;
        std::string sql;
        FlowQuery query;
        const char* error;  // empty: the answer of the store before
    } cases[] = {
        {"second.exact", "second", secondLayoutSql(), everyHost, ""},
        {"second.beyond.range", "second",
         secondLayoutSql() +
             "UPDATE hour_totals SET bytes = 1e19 WHERE bucket = (SELECT MIN(bucket) FROM "
             "hour_totals)",
         everyHost, beyond.c_str()},
        {"second.beyond.range.hour.volumes", "second",
         secondLayoutSql() +
             "UPDATE hour_totals SET bytes = 1e19 WHERE bucket = (SELECT MIN(bucket) FROM "
             "hour_totals)",
         minuteEdges, beyond.c_str()},
        {"third.exact", "third", thirdLayoutSql(), {}, ""},
        {"third.minute.edges", "third", thirdLayoutSql(), minuteEdges, ""},
        {"third.beyond.range",
         "third",
         thirdLayoutSql() + "UPDATE day_volumes SET bytes = 1e19 WHERE dimension = 0",
         {},
         beyond.c_str()},
        {"fourth.exact", "fourth", fourthLayoutSql(), {}, ""},
        {"fourth.minute.edges", "fourth", fourthLayoutSql(), minuteEdges, ""},
        {"fifth.exact", "fifth", fifthLayoutSql(), {}, ""},
        {"fifth.hour.edges", "fifth", fifthLayoutSql(), minuteEdges, ""},
        {"fifth.hour.edges.tcp",
         "fifth",
         fifthLayoutSql(),
         {.periodFrom = "20260101095930", .periodTo = "20260102093130", .protocol = "tcp"},
         ""},
    };
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("flowstore_earlier_" + std::to_string(::getpid())))
                                 .string();
    for (const auto& c : cases) {
        removeStore(path);
        FlowVolumes before;
        {
            SqliteFlowStore store(path, OpenMode::ReadWrite);
            store.insert(sampleFlows());
            before = store.aggregateAll(c.query);
        }
        SqliteDatabase(path, false).execute(c.sql);
        expectRefusedAsEarlierLayout(path, c.layout, c.id);
        SqliteFlowStore(path, OpenMode::ReadWrite);
        SqliteFlowStore reader(path, OpenMode::ReadOnly);
        try {
            EXPECT_EQ(reader.aggregateAll(c.query), before) << c.id;
            EXPECT_STREQ(c.error, "") << c.id;
        } catch (const FlowTotalsError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.id;
        }
        SqliteDatabase db(path, true);
        SqliteStatement left(db,
                             "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('hour_totals', "
                             "'day_totals', 'day_volumes', 'flow_rows_by_time')");
        ASSERT_TRUE(left.step());
        EXPECT_EQ(left.integer(0), 0) << c.id;
    }
    removeStore(path);
}

}  // namespace
}  // namespace flowstore
