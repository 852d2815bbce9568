#include "suite/flowstore/clickhouse/clickhouse_flow_store.h"

#include <algorithm>
#include <cstdint>

#include "suite/flowstore/clickhouse/clickhouse_row_binary.h"
#include "suite/flowstore/clickhouse/host_addresses.h"
#include "suite/flowstore/clickhouse/load_tables.h"
#include "suite/flowstore/clickhouse/report_answer.h"
#include "suite/flowstore/clickhouse/report_query.h"
#include "suite/flowstore/period_pieces.h"

namespace flowstore {

ClickHouseFlowStore::ClickHouseFlowStore(const ClickHouseUrl& url, OpenMode mode,
                                         ClickHouseLoading loading)
    : loading_(loading), http_(url, clickHouseCredentials()), tables_(url) {
    if (mode == OpenMode::ReadWrite) {
        createClickHouseLayout(http_, tables_);
        removeAbandonedLoadTables(http_, loading_.abandonedAfter);
        return;
    }
    switch (clickHouseLayout(http_, tables_)) {
        case ClickHouseLayout::Current:
            return;
        case ClickHouseLayout::FlowsOnly:
            throw FlowStoreError(url.text() +
                                 ": flow store without all the hour and day sums that reports "
                                 "read; open it once for writing to add them, for example with: "
                                 "flowimport " +
                                 url.text());
        case ClickHouseLayout::None:
            break;
    }
    throw FlowStoreError(url.text() + ": not a flow store (no table " + tables_.readFlows + ")");
}

// The server gives up on a report's query when the client does, so that a query nobody waits
// for any more does not go on loading it.
ClickHouseSettings ClickHouseFlowStore::readLimit() const {
    const auto seconds = (http_.url().timeout.count() + 999) / 1000;
    return {{"max_execution_time", std::to_string(seconds)}};
}

FlowVolumes ClickHouseFlowStore::aggregateAll(const FlowQuery& query) {
    const ReportQuery report = reportQuery(query, tables_);
    if (report.sql.empty())
        return {};
    ReportAnswer answer(report.keysRepeat);
    std::lock_guard lock(mutex_);
    http_.stream(report.sql, readLimit(), &report.request,
                 [&answer](std::string_view piece) { answer.add(piece); });
    FlowVolumes volumes = answer.finish();
    addHostAddresses(http_, readLimit(), tables_, query, volumes);
    return volumes;
}

// From the day sums, which hold a fraction of the flows' rows.
std::vector<std::string> ClickHouseFlowStore::adapters() {
    std::lock_guard lock(mutex_);
    const std::string answer = http_.execute(
        "SELECT DISTINCT adapter FROM " + tables_.readDays + " ORDER BY adapter FORMAT RowBinary",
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
// (insert_distributed_sync), so a committed batch is visible to the next report. Writers add
// flows only: the server's views sum each block into the hour and day tables as it is written.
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
        if (gzip_ && row_.data().size() >= (1 << 20)) {
            gzip_->append(row_.data());
            row_.data().clear();
        }
        if (rows_ == store_.loading_.blockRows)
            sendBlock(loadTable());
    }

    void commit() override {
        if (loadTable_.empty()) {
            sendBlock(store_.tables_.readFlows);
            return;
        }
        sendBlock(loadTable_);
        std::lock_guard lock(store_.mutex_);
        // Every block the load table received gets an insert's time.
        const auto timeout = store_.http_.url().insertTimeout * loadBlocks_;
        if (store_.http_.url().cluster.empty()) {
            moveLoadedFlows(store_.http_, store_.tables_, loadTable_, timeout);
        } else {
            // The copy spreads the flows over the shards, where the views sum them.
            store_.http_.execute("INSERT INTO " + store_.tables_.readFlows + " (" +
                                     kFlowColumnNames + ") SELECT " + kFlowColumnNames + " FROM " +
                                     loadTable_,
                                 {{"insert_distributed_sync", "1"}}, nullptr, timeout);
        }
        store_.http_.execute("DROP TABLE " + loadTable_);
        loadTable_.clear();
    }

  private:
    const std::string& loadTable() {
        if (loadTable_.empty()) {
            std::lock_guard lock(store_.mutex_);
            loadTable_ = createLoadTable(store_.http_, kFlowColumns, kFlowsOrder);
        }
        return loadTable_;
    }

    void sendBlock(const std::string& table) {
        if (rows_ == 0)
            return;
        if (gzip_)
            gzip_->append(row_.data());
        const std::string& body = gzip_ ? gzip_->finish() : row_.data();
        {
            std::lock_guard lock(store_.mutex_);
            store_.http_.insert(
                "INSERT INTO " + table + " (" + kFlowColumnNames + ") FORMAT RowBinary", body,
                {{"max_insert_block_size", std::to_string(rows_ + 1)},
                 {"insert_distributed_sync", "1"}});
        }
        if (table == loadTable_)
            ++loadBlocks_;
        rows_ = 0;
        row_.data().clear();
        if (gzip_)
            gzip_ = newBuffer();
    }

    // Rows wait gzip-compressed for a server on another machine, as they travel; a server on
    // this one would spend more inflating them than the copy of a batch costs here.
    std::unique_ptr<GzipBuffer> newBuffer() const {
        return store_.http_.compresses() ? std::make_unique<GzipBuffer>() : nullptr;
    }

    ClickHouseFlowStore& store_;
    RowBinaryWriter row_;
    std::unique_ptr<GzipBuffer> gzip_ = newBuffer();
    std::int64_t rows_ = 0;
    std::string loadTable_;
    std::int64_t loadBlocks_ = 0;
};

std::unique_ptr<FlowWriter> ClickHouseFlowStore::writer() {
    return std::make_unique<Writer>(*this);
}

// Retention acts on this server's own tables: with a cluster, each shard keeps its own days
// (see the README). The flows and their sums are dropped a day partition at a time, alike, so
// that the sums always equal the flows left: whole days before the day of `time` go, however
// many flows they hold, and the day of `time` stays whole until it is past.
std::int64_t ClickHouseFlowStore::deleteBefore(std::int64_t time, std::int64_t /*limit*/) {
    // Day partitions are numbered from 1970 by intDiv, which rounds towards 0: the partition
    // before the first day of 1970 holds times of two days, so no cut reaches back before it.
    const std::int64_t firstKept = bucketOf(time, kDay) / kDay;
    if (firstKept <= 0)
        return 0;
    std::lock_guard lock(mutex_);
    const std::string answer =
        http_.execute("SELECT table, partition, sum(rows) FROM system.parts WHERE database = '" +
                      http_.url().database +
                      "' AND table IN ('flows', 'flows_hour', 'flows_day', 'flows_day_total', "
                      "'flows_hour_volume', 'flows_hour_total', 'flows_hour_name') AND active AND "
                      "toInt64(partition) < " +
                      std::to_string(firstKept) + " GROUP BY table, partition FORMAT RowBinary");
    std::vector<std::pair<std::string, std::string>> old;
    std::int64_t deleted = 0;
    for (RowBinaryReader rows(answer); !rows.atEnd();) {
        std::string table(rows.text()), partition(rows.text());
        const auto count = rows.number<std::uint64_t>();
        if (table == "flows")
            deleted += static_cast<std::int64_t>(count);
        old.emplace_back(http_.url().database + "." + table, std::move(partition));
    }
    // The sums first: a report that runs meanwhile misses a day rather than counting it twice.
    std::sort(old.begin(), old.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [table, partition] : old)
        http_.execute("ALTER TABLE " + table + " DROP PARTITION " + partition);
    return deleted;
}

// Named in the library's link options, so that programs that only open stores by name keep it.
extern "C" const bool flowtally_clickhouse_backend = registerFlowStoreBackend(
    {"clickhouse", [](const std::string& url, OpenMode mode) -> std::unique_ptr<FlowStore> {
         return std::make_unique<ClickHouseFlowStore>(parseClickHouseUrl(url), mode);
     }});

}  // namespace flowstore
