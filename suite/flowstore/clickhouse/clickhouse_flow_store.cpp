#include "suite/flowstore/clickhouse/clickhouse_flow_store.h"

#include <cmath>

#include "suite/flow/host_mask.h"
#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"
#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/clickhouse/load_tables.h"
#include "suite/flowstore/keyed_totals.h"
#include "suite/flowstore/period_pieces.h"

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

// The request's values, one row, in the external table `request`. The query reads each one
// through a scalar subquery, which the server turns into a constant before it plans the
// query, so the period still narrows the parts and granules it reads.
constexpr const char* kRequestStructure =
    "period_from Int64, period_to Int64, adapter String, src_bits UInt32, src_value UInt32, "
    "src_host String, dst_bits UInt32, dst_value UInt32, dst_host String, protocol Int32, "
    "port Int32, service String";

struct RequestValues {
    std::int64_t periodFrom = 0, periodTo = 0;
    std::string adapter;
    AddressMask source, destination;
    std::string sourceHost, destinationHost;
    std::int32_t protocol = 0, port = 0;
    std::string service;

    std::string rowBinary() const {
        RowBinaryWriter row;
        row.number(periodFrom);
        row.number(periodTo);
        row.text(adapter);
        row.number(source.bits);
        row.number(source.value);
        row.text(sourceHost);
        row.number(destination.bits);
        row.number(destination.value);
        row.text(destinationHost);
        row.number(protocol);
        row.number(port);
        row.text(service);
        return std::move(row.data());
    }
};

// Both sides of a case-insensitive comparison are lowered, ASCII only, as SQLite's LIKE and
// NOCASE do; the server's lower() also touches ASCII letters only.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void addCondition(std::string& where, const std::string& condition) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
}

void addAddressCondition(std::string& where, const AddressMask& mask, const char* column,
                         const char* prefix, AddressMask& value) {
    value = mask;
    const std::string text = std::string("(SELECT ") + prefix + "_value FROM request)";
    if (mask.isExact())
        addCondition(where, std::string("ipv6 = 0 AND ") + column + " = " + text);
    else
        addCondition(where, std::string("ipv6 = 0 AND bitAnd(") + column + ", (SELECT " + prefix +
                                "_bits FROM request)) = " + text);
}

// The WHERE clause, whose text depends only on which filters are set, and the values that
// go with it. The values are checked as for every store, so a request with several bad values
// is refused with the same message.
std::string buildWhere(const FlowQuery& q, RequestValues& values) {
    const CheckedFilter f = checkFilter(q);
    std::string where;
    if (f.from) {
        values.periodFrom = *f.from;
        addCondition(where, "start_time >= (SELECT period_from FROM request)");
    }
    if (f.to) {
        values.periodTo = *f.to;
        addCondition(where, "start_time < (SELECT period_to FROM request)");
    }
    if (f.adapter) {
        values.adapter = *f.adapter;
        addCondition(where, "adapter = (SELECT adapter FROM request)");
    }
    if (f.sourceAddress)
        addAddressCondition(where, *f.sourceAddress, "src_addr", "src", values.source);
    if (f.sourceHost) {
        values.sourceHost = asciiLower(*f.sourceHost);
        addCondition(where, "lower(src_host) LIKE (SELECT src_host FROM request)");
    }
    if (f.destinationAddress)
        addAddressCondition(where, *f.destinationAddress, "dst_addr", "dst", values.destination);
    if (f.destinationHost) {
        values.destinationHost = asciiLower(*f.destinationHost);
        addCondition(where, "lower(dst_host) LIKE (SELECT dst_host FROM request)");
    }
    if (f.protocol) {
        values.protocol = *f.protocol;
        addCondition(where, "protocol = (SELECT protocol FROM request)");
    }
    if (f.port) {
        values.port = *f.port;
        addCondition(where, "dst_port = (SELECT port FROM request)");
    } else if (f.service) {
        values.service = asciiLower(*f.service);
        addCondition(where, "lower(service) = (SELECT service FROM request)");
    }
    return where;
}

// One branch per dimension, each grouped on the server. A group's key is its name, or, for
// unnamed ones, the number (address, protocol, port) or IPv6 address the key text is made of.
// Sums are taken twice: in 64-bit integers, which wrap, and in floating point, which tells
// whether and how often the integer sum wrapped.
std::string aggregateSql(const std::string& table, const std::string& where) {
    const std::string totals =
        ", count() AS flow_count, sum(packets) AS packet_sum, sum(toFloat64(packets)) AS "
        "packet_approx, sum(bytes) AS byte_sum, sum(toFloat64(bytes)) AS byte_approx FROM " +
        table + where + " GROUP BY dimension, name, number, is_ipv6, address6";
    auto select = [](FlowDimension dimension) {
        return "SELECT toUInt8(" + std::to_string(static_cast<int>(dimension)) + ") AS dimension, ";
    };
    auto host = [&](FlowDimension dimension, const std::string& s) {
        return select(dimension) + s + "_host AS name, toInt64(if(" + s + "_host = '', " + s +
               "_addr, 0)) AS number, toUInt8(" + s + "_host = '' AND ipv6 = 1) AS is_ipv6, if(" +
               s + "_host = '' AND ipv6 = 1, " + s + "_addr6, toFixedString('', 16)) AS address6" +
               totals;
    };
    return host(FlowDimension::SourceHost, "src") + " UNION ALL " +
           host(FlowDimension::DestinationHost, "dst") + " UNION ALL " +
           select(FlowDimension::Protocol) +
           "'' AS name, toInt64(protocol) AS number, toUInt8(0) AS is_ipv6, "
           "toFixedString('', 16) AS address6" +
           totals + " UNION ALL " + select(FlowDimension::Service) +
           "service AS name, toInt64(if(service = '', dst_port, 0)) AS number, toUInt8(0) AS "
           "is_ipv6, toFixedString('', 16) AS address6" +
           totals + " FORMAT RowBinary";
}

std::int64_t exactSum(std::int64_t wrapped, double approx, const char* what) {
    constexpr long double kWrap = 18446744073709551616.0L;  // 2^64
    const long double wraps =
        std::round((static_cast<long double>(approx) - static_cast<long double>(wrapped)) / kWrap);
    if (wraps != 0)
        refuseTotal(what);
    return wrapped;
}

std::string keyText(FlowDimension dimension, std::string_view name, std::int64_t number, bool ipv6,
                    std::string_view address6) {
    if (!name.empty())
        return std::string(name);
    switch (dimension) {
        case FlowDimension::SourceHost:
        case FlowDimension::DestinationHost:
            if (ipv6) {
                Ipv6Address address{};
                std::copy(address6.begin(), address6.end(), address.begin());
                return formatIpv6(address);
            }
            return formatIpv4(static_cast<std::uint32_t>(number));
        case FlowDimension::Protocol:
            return protocolName(static_cast<int>(number));
        case FlowDimension::Service:
            break;
    }
    return std::to_string(number);
}

}  // namespace

ClickHouseFlowStore::ClickHouseFlowStore(const ClickHouseUrl& url, OpenMode mode,
                                         ClickHouseLoading loading)
    : loading_(loading),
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

// The server gives up on a report's query when the client does, so that a query nobody waits
// for any more does not go on loading it.
ClickHouseSettings ClickHouseFlowStore::readLimit() const {
    const auto seconds = (http_.url().timeout.count() + 999) / 1000;
    return {{"max_execution_time", std::to_string(seconds)}};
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
    removeAbandonedLoadTables(http_, loading_.abandonedAfter);
}

FlowVolumes ClickHouseFlowStore::aggregateAll(const FlowQuery& query) {
    RequestValues values;
    const std::string where = buildWhere(query, values);
    const ExternalTable request{"request", kRequestStructure, values.rowBinary()};
    std::string answer;
    {
        std::lock_guard lock(mutex_);
        answer = http_.execute(aggregateSql(flowsTable(), where), readLimit(), &request);
    }
    std::array<KeyedTotals, 4> totals;
    RowBinaryReader rows(answer);
    while (!rows.atEnd()) {
        const auto dimension = rows.number<std::uint8_t>();
        const std::string_view name = rows.text();
        const auto number = rows.number<std::int64_t>();
        const bool ipv6 = rows.number<std::uint8_t>() != 0;
        const std::string_view address6 = rows.take(16);
        const auto flows = rows.number<std::uint64_t>();
        const auto packets = rows.number<std::int64_t>();
        const auto packetsApprox = rows.number<double>();
        const auto bytes = rows.number<std::int64_t>();
        const auto bytesApprox = rows.number<double>();
        if (dimension >= totals.size())
            throw FlowStoreError(http_.url().text() + ": unexpected answer");
        totals[dimension].add(
            keyText(static_cast<FlowDimension>(dimension), name, number, ipv6, address6),
            static_cast<std::int64_t>(flows), exactSum(packets, packetsApprox, "packet"),
            exactSum(bytes, bytesApprox, "byte"));
    }
    return {totals[0].rows(), totals[1].rows(), totals[2].rows(), totals[3].rows()};
}

std::vector<std::string> ClickHouseFlowStore::adapters() {
    std::lock_guard lock(mutex_);
    const std::string answer = http_.execute(
        "SELECT DISTINCT adapter FROM " + flowsTable() + " ORDER BY adapter FORMAT RowBinary",
        readLimit());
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
        if (rows_ == store_.loading_.blockRows)
            sendBlock(loadTable());
    }

    void commit() override {
        if (loadTable_.empty()) {
            sendBlock(store_.flowsTable());
            return;
        }
        sendBlock(loadTable_);
        std::lock_guard lock(store_.mutex_);
        // The copy moves every block the load table received: each gets an insert's time.
        store_.http_.execute("INSERT INTO " + store_.flowsTable() + " (" + kColumnNames +
                                 ") SELECT " + kColumnNames + " FROM " + loadTable_,
                             {{"insert_distributed_sync", "1"}}, nullptr,
                             store_.http_.url().insertTimeout * loadBlocks_);
        store_.http_.execute("DROP TABLE " + loadTable_);
        loadTable_.clear();
    }

  private:
    const std::string& loadTable() {
        if (loadTable_.empty()) {
            std::lock_guard lock(store_.mutex_);
            loadTable_ = createLoadTable(store_.http_, kColumns);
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
        if (table == loadTable_)
            ++loadBlocks_;
        rows_ = 0;
        gzip_ = std::make_unique<GzipBuffer>();
    }

    ClickHouseFlowStore& store_;
    RowBinaryWriter row_;
    std::unique_ptr<GzipBuffer> gzip_ = std::make_unique<GzipBuffer>();
    std::int64_t rows_ = 0;
    std::string loadTable_;
    std::int64_t loadBlocks_ = 0;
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
    const std::int64_t day = bucketOf(time, kDay) / kDay;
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
