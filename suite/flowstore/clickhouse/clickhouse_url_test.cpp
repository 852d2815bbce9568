#include "suite/flowstore/clickhouse/clickhouse_url.h"

#include <gtest/gtest.h>

#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

TEST(ClickHouseUrl, NamesServerDatabaseAndCluster) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        const char* host;
        int port;
        const char* database;
        const char* cluster;
        milliseconds timeout = kDefaultClickHouseTimeout;
        milliseconds insertTimeout = kDefaultClickHouseInsertTimeout;
    };
    const Case cases[] = {
        {"clickhouse://127.0.0.1:8123/flowtally", "127.0.0.1", 8123, "flowtally", ""},
        {"clickhouse://db.example/flows_2", "db.example", 8123, "flows_2", ""},
        {"clickhouse://[::1]:9000/f?cluster=two_shards", "[::1]", 9000, "f", "two_shards"},
        {"clickhouse://h/f?timeout=2.5", "h", 8123, "f", "", milliseconds(2500)},
        {"clickhouse://h/f?insert_timeout=0.001&cluster=c&timeout=86400", "h", 8123, "f", "c",
         milliseconds(86'400'000), milliseconds(1)},
    };
    for (const Case& c : cases) {
        const ClickHouseUrl url = parseClickHouseUrl(c.name);
        EXPECT_EQ(url.host, c.host) << c.name;
        EXPECT_EQ(url.port, c.port) << c.name;
        EXPECT_EQ(url.database, c.database) << c.name;
        EXPECT_EQ(url.cluster, c.cluster) << c.name;
        EXPECT_EQ(url.timeout, c.timeout) << c.name;
        EXPECT_EQ(url.insertTimeout, c.insertTimeout) << c.name;
    }
    EXPECT_EQ(parseClickHouseUrl("clickhouse://h/d").text(), "clickhouse://h:8123/d");
    EXPECT_EQ(parseClickHouseUrl("clickhouse://h/d?timeout=1&cluster=c").text(),
              "clickhouse://h:8123/d?cluster=c");
    EXPECT_TRUE(isClickHouseUrl("clickhouse://h/d"));
    EXPECT_FALSE(isClickHouseUrl("data/flows.db"));
}

TEST(ClickHouseUrl, RefusesMalformedNamesAndNeverRepeatsCredentials) {
    const std::pair<const char*, const char*> cases[] = {
        {"clickhouse://127.0.0.1:8123", "no database"},
        {"clickhouse://127.0.0.1:0/f", "bad port"},
        {"clickhouse://127.0.0.1:99999/f", "bad port"},
        {"clickhouse://127.0.0.1:x/f", "bad port"},
        {"clickhouse://a b/f", "bad host"},
        {"clickhouse://h/f;DROP", "bad database name"},
        {"clickhouse://h/f?shard=1",
         "the options are cluster=NAME, timeout=SECONDS and insert_timeout=SECONDS"},
        {"clickhouse://h/f?cluster=a'b", "bad cluster name"},
        {"clickhouse://h/f?cluster=", "bad cluster name"},
        {"clickhouse://h/f?timeout=0", "timeout is not a number of seconds from 0.001 to 86400"},
        {"clickhouse://h/f?timeout=86400.001",
         "timeout is not a number of seconds from 0.001 to 86400"},
        {"clickhouse://h/f?timeout=-1", "timeout is not a number of seconds from 0.001 to 86400"},
        {"clickhouse://h/f?timeout=1.", "timeout is not a number of seconds from 0.001 to 86400"},
        {"clickhouse://h/f?timeout=1.0001",
         "timeout is not a number of seconds from 0.001 to 86400"},
        {"clickhouse://h/f?insert_timeout=1e3",
         "insert_timeout is not a number of seconds from 0.001 to 86400"},
        {"clickhouse://h/f?timeout=1&",
         "the options are cluster=NAME, timeout=SECONDS and "
         "insert_timeout=SECONDS"},
    };
    for (const auto& [name, why] : cases) {
        try {
            parseClickHouseUrl(name);
            ADD_FAILURE() << name;
        } catch (const FlowStoreError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("\"") + name +
                          "\" is not a ClickHouse store URL "
                          "clickhouse://host:port/database[?OPTION=VALUE&...]: " +
                          why);
        }
    }
    try {
        parseClickHouseUrl("clickhouse://admin:s3cret@127.0.0.1:8123/f");
        ADD_FAILURE();
    } catch (const FlowStoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "a ClickHouse store URL carries no user or password; name the user in "
                  "FLOWTALLY_CLICKHOUSE_USER and the password file in "
                  "FLOWTALLY_CLICKHOUSE_PASSWORD_FILE");
    }
}

}  // namespace
}  // namespace flowstore
