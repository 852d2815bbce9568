#include "suite/flowstore/clickhouse/clickhouse_flow_store.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "suite/flow/host_mask.h"
#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"
#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/clickhouse/clickhouse_request.h"
#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/keyed_totals.h"

namespace flowstore {
namespace {

// Partitioned by day so that retention drops whole days and a period skips whole days; sorted
// by adapter, then start time, which on 10M flows answered a request for one adapter's day
// 8x faster than sorting by time alone and the report's other requests about as fast. Host and
// service names are kept as the flows came, so that the keys are those of the SQLite store.
constexpr const char* kColumns =
    "start_time Int64, end_time Int64, adapter String, ipv6 UInt8, "
    "src_addr UInt32, src_addr6 FixedString(16), src_host String, "
    "dst_addr UInt32, dst_addr6 FixedString(16), dst_host String, "
    "protocol Int32, dst_port Int32, service String, packets Int64, bytes Int64";
constexpr const char* kColumnNames =
    "start_time, end_time, adapter, ipv6, src_addr, src_addr6, src_host, dst_addr, dst_addr6, "
    "dst_host, protocol, dst_port, service, packets, bytes";
constexpr const char* kEngine =
    "ENGINE = MergeTree PARTITION BY intDiv(start_time, 86400) ORDER BY (adapter, start_time)";

// One branch per dimension, each grouped on the server. A group's key is its name, or, for
// unnamed ones, the number (address, protocol, port) or IPv6 address the key text is made of.
// Sums are taken twice: in 64-bit integers, which wrap, and in floating point, which tells
// whether and how often the integer sum wrapped.
std::string aggregateSql(const std::string& table, const std::string& where) {
    const std::string totals =
        ", count() AS flow_count, sum(packets) AS packet_sum, sum(toFloat64(packets)) AS "
        "packet_approx, sum(bytes) AS byte_sum, sum(toFloat64(bytes)) AS byte_approx FROM " +
        table + where + " GROUP BY dimension, name, number, is_ipv6, address6";
    auto host = [&](const char* dimension, const char* side) {
        const std::string s(side);
        return std::string("SELECT toUInt8(") + dimension + ") AS dimension, " + s +
               "_host AS name, toInt64(if(" + s + "_host = '', " + s +
               "_addr, 0)) AS number, toUInt8(" + s + "_host = '' AND ipv6 = 1) AS is_ipv6, if(" +
               s + "_host = '' AND ipv6 = 1, " + s + "_addr6, toFixedString('', 16)) AS address6" +
               ", groupUniqArrayIf(" + s + "_addr, ipv6 = 0) AS addresses4, groupUniqArrayIf(" + s +
               "_addr6, ipv6 = 1) AS addresses6" + totals;
    };
    // Protocols and services have no addresses: arrays of the hosts' types that stay empty.
    const std::string noAddresses =
        ", groupUniqArrayIf(src_addr, toUInt8(0)) AS addresses4, "
        "groupUniqArrayIf(src_addr6, toUInt8(0)) AS "
        "addresses6";
    return host("0", "src") + " UNION ALL " + host("1", "dst") +
           " UNION ALL SELECT toUInt8(2) AS dimension, '' AS name, toInt64(protocol) AS number, "
           "toUInt8(0) AS is_ipv6, toFixedString('', 16) AS address6" +
           noAddresses + totals +
           " UNION ALL SELECT toUInt8(3) AS dimension, service AS name, "
           "toInt64(if(service = '', dst_port, 0)) AS number, toUInt8(0) AS is_ipv6, "
           "toFixedString('', 16) AS address6" +
           noAddresses + totals + " FORMAT RowBinary";
}

}  // namespace

ClickHouseFlowStore::ClickHouseFlowStore(const ClickHouseUrl& url, OpenMode mode,
                                         std::int64_t blockRows)
    : blockRows_(blockRows),
      http_(url, clickHouseCredentials()),
      localTable_(url.database + ".flows"),
      readTable_(url.cluster.empty() ? localTable_ : url.database + ".flows_" + url.cluster) {
    if (mode == OpenMode::ReadWrite) {
        createTables();
        return;
    }
    if (http_.execute("EXISTS TABLE " + readTable_).substr(0, 1) != "1")
        throw FlowStoreError(url.text() + ": not a flow store (no table " + readTable_ + ")");
}

void ClickHouseFlowStore::createTables() {
    const ClickHouseUrl& url = http_.url();
    http_.execute("CREATE DATABASE IF NOT EXISTS " + url.database);
    http_.execute("CREATE TABLE IF NOT EXISTS " + localTable_ + " (" + kColumns + ") " + kEngine);
    if (!url.cluster.empty()) {
        // Sharded by the source address: a stable key that spreads the traffic of busy
        // subnets, IPv6 flows included.
        http_.execute("CREATE TABLE IF NOT EXISTS " + readTable_ + " (" + kColumns +
                      ") ENGINE = Distributed(" + url.cluster + ", " + url.database +
                      ", flows, cityHash64(src_addr, src_addr6))");
    }
}

FlowVolumes ClickHouseFlowStore::aggregateAll(const FlowQuery& query) {
    RequestValues values;
    const std::string where = buildWhere(query, values);
    const ExternalTable request{"request", kRequestStructure, values.rowBinary()};
    std::string answer;
    {
        std::lock_guard lock(mutex_);
        answer = http_.execute(aggregateSql(flowsTable(), where), {}, &request);
    }
    std::array<KeyedTotals, 4> totals;
    RowBinaryReader rows(answer);
    while (!rows.atEnd()) {
        const auto dimension = rows.number<std::uint8_t>();
        const std::string_view name = rows.text();
        const auto number = rows.number<std::int64_t>();
        const bool ipv6 = rows.number<std::uint8_t>() != 0;
        const std::string_view address6 = rows.take(16);
        std::vector<std::string> addresses(rows.count());
        for (std::string& address : addresses)
            address = formatIpv4(rows.number<std::uint32_t>());
        for (std::uint64_t n = rows.count(); n > 0; --n) {
            Ipv6Address address{};
            const std::string_view bytes = rows.take(16);
            std::copy(bytes.begin(), bytes.end(), address.begin());
            addresses.push_back(formatIpv6(address));
        }
        const auto flows = rows.number<std::uint64_t>();
        const auto packets = rows.number<std::int64_t>();
        const auto packetsApprox = rows.number<double>();
        const auto bytes = rows.number<std::int64_t>();
        const auto bytesApprox = rows.number<double>();
        if (dimension > 3)
            throw FlowStoreError(http_.url().text() + ": unexpected answer");
        const std::string key = keyText(dimension, name, number, ipv6, address6);
        totals[dimension].add(key, static_cast<std::int64_t>(flows),
                              exactSum(packets, packetsApprox, "packet"),
                              exactSum(bytes, bytesApprox, "byte"));
        for (const std::string& address : addresses)
            totals[dimension].add(key, 0, 0, 0, address);
    }
    return {totals[0].rows(), totals[1].rows(), totals[2].rows(), totals[3].rows()};
}

std::vector<std::string> ClickHouseFlowStore::adapters() {
    std::lock_guard lock(mutex_);
    const std::string answer = http_.execute("SELECT DISTINCT adapter FROM " + flowsTable() +
                                             " ORDER BY adapter FORMAT RowBinary");
    std::vector<std::string> names;
    RowBinaryReader rows(answer);
    while (!rows.atEnd())
        names.emplace_back(rows.text());
    return names;
}

// Batches of up to blockRows flows go as one INSERT cut into one block (max_insert_block_size
// above the batch's rows): the server writes the block's parts only after it has read the
// whole batch, so a batch that breaks off or is refused leaves nothing. Larger batches (bulk
// loads) would need a block of that size in the server's memory; they go in blocks into a
// load table of their own that no report reads, and commit() copies it into the flows table
// on the server. A writer that fails or is dropped before that leaves nothing either. Through
// a Distributed table the insert waits until every shard has its part
// (insert_distributed_sync), so a committed batch is visible to the next report.
class ClickHouseFlowStore::Writer : public FlowWriter {
  public:
    explicit Writer(ClickHouseFlowStore& store) : store_(store) {}

    ~Writer() override {
        if (loadTable_.empty())
            return;
        try {
            std::lock_guard lock(store_.mutex_);
            store_.http_.execute("DROP TABLE IF EXISTS " + loadTable_);
        } catch (const FlowStoreError&) {
            // The server is gone; the load table, which no report reads, stays behind.
        }
    }

    void add(const FlowRecord& r) override {
        row_.number(r.startTime);
        row_.number(r.endTime);
        row_.text(r.adapter);
        row_.number(std::uint8_t{r.ipv6});
        row_.number(r.ipv6 ? std::uint32_t{0} : r.sourceAddress);
        row_.bytes(r.sourceAddress6.data(), 16);
        row_.text(r.sourceHost);
        row_.number(r.ipv6 ? std::uint32_t{0} : r.destinationAddress);
        row_.bytes(r.destinationAddress6.data(), 16);
        row_.text(r.destinationHost);
        row_.number(std::int32_t{r.protocol});
        row_.number(std::int32_t{r.destinationPort});
        row_.text(r.service);
        row_.number(r.packets);
        row_.number(r.bytes);
        ++rows_;
        if (row_.data().size() >= (1 << 20)) {
            gzip_->append(row_.data());
            row_.data().clear();
        }
        if (rows_ == store_.blockRows_)
            sendBlock(loadTable());
    }

    void commit() override {
        if (loadTable_.empty()) {
            sendBlock(store_.flowsTable());
            return;
        }
        sendBlock(loadTable_);
        std::lock_guard lock(store_.mutex_);
        store_.http_.execute("INSERT INTO " + store_.flowsTable() + " (" + kColumnNames +
                                 ") SELECT " + kColumnNames + " FROM " + loadTable_,
                             {{"insert_distributed_sync", "1"}});
        store_.http_.execute("DROP TABLE " + loadTable_);
        loadTable_.clear();
    }

  private:
    const std::string& loadTable() {
        if (loadTable_.empty()) {
            std::random_device random;
            char name[32];
            std::snprintf(name, sizeof(name), "flows_load_%08x%08x", random(), random());
            std::lock_guard lock(store_.mutex_);
            const std::string table = store_.http_.url().database + "." + name;
            store_.http_.execute("CREATE TABLE " + table + " (" + kColumns + ") ENGINE = Log");
            loadTable_ = table;
        }
        return loadTable_;
    }

    void sendBlock(const std::string& table) {
        if (rows_ == 0)
            return;
        gzip_->append(row_.data());
        row_.data().clear();
        const std::string& body = gzip_->finish();
        std::lock_guard lock(store_.mutex_);
        store_.http_.insert("INSERT INTO " + table + " (" + kColumnNames + ") FORMAT RowBinary",
                            body,
                            {{"max_insert_block_size", std::to_string(rows_ + 1)},
                             {"insert_distributed_sync", "1"}});
        rows_ = 0;
        gzip_ = std::make_unique<GzipBuffer>();
    }

    ClickHouseFlowStore& store_;
    RowBinaryWriter row_;
    std::unique_ptr<GzipBuffer> gzip_ = std::make_unique<GzipBuffer>();
    std::int64_t rows_ = 0;
    std::string loadTable_;
};

std::unique_ptr<FlowWriter> ClickHouseFlowStore::writer() {
    return std::make_unique<Writer>(*this);
}

// Retention acts on this server's own table: with a cluster, each shard keeps its own days
// (see the README). Whole days go at once, whatever `limit` says, since dropping a partition
// costs the same for any number of flows; the rest of the day of `time` goes through one
// asynchronous delete at a time, counted when it starts.
std::int64_t ClickHouseFlowStore::deleteBefore(std::int64_t time, std::int64_t /*limit*/) {
    std::lock_guard lock(mutex_);
    const std::string& db = http_.url().database;
    const std::int64_t day = time >= 0 ? time / kDay : -((-time + kDay - 1) / kDay);
    std::int64_t deleted = 0;
    const std::string parts =
        http_.execute("SELECT partition, sum(rows) FROM system.parts WHERE database = '" + db +
                      "' AND table = 'flows' AND active GROUP BY partition FORMAT RowBinary");
    RowBinaryReader rows(parts);
    std::vector<std::pair<std::int64_t, std::int64_t>> old;
    while (!rows.atEnd()) {
        const std::string partition(rows.text());
        const auto count = static_cast<std::int64_t>(rows.number<std::uint64_t>());
        const std::int64_t id = std::stoll(partition);
        if (id < day)
            old.emplace_back(id, count);
    }
    for (const auto& [id, count] : old) {
        http_.execute("ALTER TABLE " + localTable_ + " DROP PARTITION " + std::to_string(id));
        deleted += count;
    }
    const std::string pending =
        http_.execute("SELECT count() FROM system.mutations WHERE database = '" + db +
                      "' AND table = 'flows' AND is_done = 0");
    if (pending.substr(0, 1) != "0")
        return deleted;
    const std::string cut = std::to_string(time);
    const std::int64_t partial = std::stoll(
        http_.execute("SELECT count() FROM " + localTable_ + " WHERE start_time < " + cut));
    if (partial > 0) {
        http_.execute("ALTER TABLE " + localTable_ + " DELETE WHERE start_time < " + cut);
        deleted += partial;
    }
    return deleted;
}

// Named in the library's link options, so that programs that only open stores by name keep it.
extern "C" const bool flowtally_clickhouse_backend = registerFlowStoreBackend(
    {"clickhouse", [](const std::string& url, OpenMode mode) -> std::unique_ptr<FlowStore> {
         return std::make_unique<ClickHouseFlowStore>(parseClickHouseUrl(url), mode);
     }});

}  // namespace flowstore
