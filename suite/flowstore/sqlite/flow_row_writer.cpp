#include "suite/flowstore/sqlite/flow_row_writer.h"

#include <string>

namespace flowstore {
namespace {

// Without the id: SQLite gives each row the one above the largest, as the writer counted, and
// appends it at the table's end. An id given would cost a search of the table's tree per row
// (a seventh of an import's instructions).
std::string insertSql(std::size_t rows) {
    std::string sql =
        "INSERT INTO flow_rows (start_time, end_time, adapter_id, src_id, dst_id, protocol, "
        "service_id, packets, bytes) VALUES ";
    for (std::size_t i = 0; i < rows; ++i)
        sql += i == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    return sql;
}

}  // namespace

FlowRowWriter::FlowRowWriter(SqliteDatabase& db, FlowDictionary& dictionary)
    : db_(db), dictionary_(dictionary), minutes_(db), totals_(db) {
    rows_.reserve(kRowsPerInsert);
}

void FlowRowWriter::add(const FlowRecord& r) {
    if (nextId_ == 0) {
        // Ids are given here as SQLite would give them, one above the largest, so that the
        // minutes know their flows' ids without asking for each.
        SqliteStatement largest(db_, "SELECT COALESCE(MAX(id), 0) FROM flow_rows");
        largest.step();
        nextId_ = largest.integer(0) + 1;
    }
    FlowKeys keys{.start = r.startTime,
                  .adapter = dictionary_.adapterId(r.adapter),
                  .protocol = r.protocol,
                  .service = dictionary_.serviceId(r.destinationPort, r.service)};
    if (!r.ipv6 && r.sourceHost.empty() && r.destinationHost.empty()) {
        keys.source = r.sourceAddress;
        keys.destination = r.destinationAddress;
        dictionary_.prefetchUnnamedIpv4(r.sourceAddress);
        dictionary_.prefetchUnnamedIpv4(r.destinationAddress);
    } else {
        // The hosts of the rows before first, so that new hosts are given ids in the order
        // they came.
        resolveHosts();
        keys.source = dictionary_.sourceId(r);
        keys.destination = dictionary_.destinationId(r);
        unresolved_ = rows_.size() + 1;
    }
    const std::int64_t id = nextId_++;
    rows_.push_back({keys, id, r.endTime, r.packets, r.bytes});
    minutes_.add(r.startTime, id);
    if (rows_.size() == kRowsPerInsert)
        writeRows();
}

void FlowRowWriter::flush() {
    writeRows();
    minutes_.write();
    totals_.flush();
    dictionary_.writeKeys();
}

void FlowRowWriter::insert(SqliteStatement& statement, std::size_t first, std::size_t count) {
    int at = 1;
    for (std::size_t i = first; i < first + count; ++i) {
        const Row& row = rows_[i];
        for (const std::int64_t value :
             {row.keys.start, row.end, row.keys.adapter, row.keys.source, row.keys.destination,
              row.keys.protocol, row.keys.service, row.packets, row.bytes})
            statement.bind(at++, value);
    }
    statement.step();
    statement.reset();
    // The minutes hold the ids counted here: a table whose largest id is the largest there is
    // gives random ones instead.
    if (db_.lastInsertId() != rows_[first + count - 1].id)
        db_.fail("a flow row was stored under another id than the writer counted");
}

void FlowRowWriter::resolveHosts() {
    for (std::size_t i = unresolved_; i < rows_.size(); ++i) {
        FlowKeys& keys = rows_[i].keys;
        keys.source = dictionary_.unnamedIpv4Id(static_cast<std::uint32_t>(keys.source));
        keys.destination = dictionary_.unnamedIpv4Id(static_cast<std::uint32_t>(keys.destination));
    }
    unresolved_ = rows_.size();
}

void FlowRowWriter::writeRows() {
    resolveHosts();
    // The rows' shares of the totals, a run at a time: their keys' places load side by side.
    for (const Row& row : rows_)
        totals_.prefetch(row.keys);
    for (const Row& row : rows_)
        totals_.add(row.keys, {1, row.packets, row.bytes});
    if (rows_.size() == kRowsPerInsert) {
        if (!insertMany_)
            insertMany_.emplace(db_, insertSql(kRowsPerInsert));
        insert(*insertMany_, 0, kRowsPerInsert);
    } else if (!rows_.empty()) {
        if (!insertOne_)
            insertOne_.emplace(db_, insertSql(1));
        for (std::size_t i = 0; i < rows_.size(); ++i)
            insert(*insertOne_, i, 1);
    }
    rows_.clear();
    unresolved_ = 0;
}

}  // namespace flowstore
