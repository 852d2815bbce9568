#include "suite/flowstore/sqlite/flow_row_writer.h"

namespace flowstore {

FlowRowWriter::FlowRowWriter(SqliteDatabase& db, FlowDictionary& dictionary)
    : dictionary_(dictionary),
      insert_(db,
              "INSERT INTO flow_rows (start_time, end_time, adapter_id, src_id, dst_id, protocol, "
              "service_id, packets, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      totals_(db) {}

void FlowRowWriter::add(const FlowRecord& r) {
    const FlowKeys keys{.start = r.startTime,
                        .adapter = dictionary_.adapterId(r.adapter),
                        .source = dictionary_.sourceId(r),
                        .destination = dictionary_.destinationId(r),
                        .protocol = r.protocol,
                        .service = dictionary_.serviceId(r.destinationPort, r.service)};
    insert_.bind(1, r.startTime);
    insert_.bind(2, r.endTime);
    insert_.bind(3, keys.adapter);
    insert_.bind(4, keys.source);
    insert_.bind(5, keys.destination);
    insert_.bind(6, keys.protocol);
    insert_.bind(7, keys.service);
    insert_.bind(8, r.packets);
    insert_.bind(9, r.bytes);
    insert_.step();
    insert_.reset();
    totals_.add(keys, {1, r.packets, r.bytes});
}

void FlowRowWriter::flush() {
    totals_.flush();
}

}  // namespace flowstore
