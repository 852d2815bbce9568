#include "suite/flowstore/clickhouse/clickhouse_url.h"

#include <gtest/gtest.h>

#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

TEST(ClickHouseUrl, NamesServerDatabaseAndCluster) {
    struct Case {
        const char* name;
        const char* host;
        int port;
        const char* database;
        const char* cluster;
    };
    const Case cases[] = {
        {"clickhouse://127.0.0.1:8123/flowtally", "127.0.0.1", 8123, "flowtally", ""},
        {"clickhouse://db.example/flows_2", "db.example", 8123, "flows_2", ""},
        {"clickhouse://[::1]:9000/f?cluster=two_shards", "[::1]", 9000, "f", "two_shards"},
    };
    for (const Case& c : cases) {
        const ClickHouseUrl url = parseClickHouseUrl(c.name);
        EXPECT_EQ(url.host, c.host) << c.name;
        EXPECT_EQ(url.port, c.port) << c.name;
        EXPECT_EQ(url.database, c.database) << c.name;
        EXPECT_EQ(url.cluster, c.cluster) << c.name;
    }
    EXPECT_EQ(parseClickHouseUrl("clickhouse://h/d").text(), "clickhouse://h:8123/d");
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
        {"clickhouse://h/f?shard=1", "the only option is cluster=NAME"},
        {"clickhouse://h/f?cluster=a'b", "the only option is cluster=NAME"},
    };
    for (const auto& [name, why] : cases) {
        try {
            parseClickHouseUrl(name);
            ADD_FAILURE() << name;
        } catch (const FlowStoreError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("\"") + name +
                          "\" is not a ClickHouse store URL "
                          "clickhouse://host:port/database[?cluster=NAME]: " +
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
