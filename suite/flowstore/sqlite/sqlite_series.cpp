// SqliteFlowStore's traffic over time and the values it offers a filter form. The series comes
// with the volumes' pass (pass() reads days, hours or minutes as fine as the series' step
// needs); by key, when too many ids would have to be kept apart, in a pass of its own.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "suite/flow/protocol_names.h"
#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/sqlite/block_reader.h"
#include "suite/flowstore/sqlite/bucket_blocks.h"
#include "suite/flowstore/sqlite/dictionary_keys.h"
#include "suite/flowstore/sqlite/flow_row_writer.h"
#include "suite/flowstore/sqlite/host_key.h"
#include "suite/flowstore/sqlite/sqlite_flow_store.h"
#include "suite/flowstore/sqlite/sqlite_transaction.h"
#include "suite/flowstore/sqlite/totals_block.h"

namespace flowstore {
namespace {

// The place among the split's keys of each id of its dimension; -1 for the rest.
std::vector<std::int32_t> keyPlaces(SqliteDatabase& db, const SeriesSplit& split) {
    std::vector<std::int32_t> places;
    auto set = [&](std::int64_t id, const std::string& key) {
        const auto found = std::find(split.keys.begin(), split.keys.end(), key);
        if (found == split.keys.end() || id < 0)
            return;
        const auto at = static_cast<std::size_t>(id);
        if (at >= places.size())
            places.resize(at + 1, -1);
        places[at] = static_cast<std::int32_t>(found - split.keys.begin());
    };
    if (split.dimension == FlowDimension::Protocol) {
        for (int protocol = 0; protocol < 256; ++protocol)
            set(protocol, protocolName(protocol));
    } else if (split.dimension == FlowDimension::Service) {
        SqliteStatement services(db, "SELECT id, port, name FROM services");
        while (services.step())
            set(services.integer(0), services.textView(2).empty()
                                         ? std::to_string(services.integer(1))
                                         : services.text(2));
    } else {
        SqliteStatement hosts(db, "SELECT id, addr, addr6, name FROM hosts");
        while (hosts.step())
            set(hosts.integer(0), hostKey(hosts));
    }
    return places;
}

}  // namespace

TrafficSeries SqliteFlowStore::series(const FlowQuery& query, const SeriesSplit& split) {
    std::lock_guard lock(mutex_);
    // The keys' places and the pass from one committed state.
    std::optional<SqliteTransaction> read;
    if (sqlite3_get_autocommit(db_.handle()) != 0)  // else inside the thread's own writer
        read.emplace(db_, SqliteTransaction::Kind::Read);
    SeriesTally tally(split.dimension);
    tally.byKey(keyPlaces(db_, split), split.keys.size());
    pass(query, &tally);
    return tally.series(split.keys, [](std::int64_t key) { return static_cast<std::size_t>(key); });
}

VolumesAndSeries SqliteFlowStore::aggregateWithSeries(const FlowQuery& query,
                                                      FlowDimension dimension, std::size_t keys) {
    SeriesTally tally(dimension);
    VolumesAndSeries answer{pass(query, &tally), {}};
    const SeriesSplit split{dimension,
                            busiestKeys(answer.volumes[static_cast<std::size_t>(dimension)], keys)};
    // Too many keys for one pass's memory: the series by key, in a pass of its own.
    if (tally.overflowed()) {
        answer.series = series(query, split);
        return answer;
    }
    auto placeOf = [&split](std::string_view key) {
        return static_cast<std::size_t>(std::find(split.keys.begin(), split.keys.end(), key) -
                                        split.keys.begin());
    };
    if (dimension == FlowDimension::Protocol) {
        answer.series = tally.series(split.keys, [&](std::int64_t id) {
            return placeOf(protocolName(static_cast<int>(id)));
        });
        return answer;
    }
    // Hosts and services by their dictionary ids: the keys of the series' ids from the few blobs
    // of the dictionary's keys (a split by source host names thousands of ids; a lookup of each
    // in the dictionary's table cost a search of its tree), in one read transaction.
    std::lock_guard lock(mutex_);
    std::optional<SqliteTransaction> read;
    if (sqlite3_get_autocommit(db_.handle()) != 0)  // else inside the thread's own writer
        read.emplace(db_, SqliteTransaction::Kind::Read);
    std::vector<std::int64_t> ids = tally.ids();
    std::sort(ids.begin(), ids.end());  // as the keys' blobs are read
    DictionaryKeys names(db_, dimension == FlowDimension::Service ? kServiceKeys : kHostKeys);
    std::unordered_map<std::int64_t, std::size_t> places;  // of the ids of the split's keys
    for (const std::int64_t id : ids)
        if (const std::size_t place = placeOf(names.key(id).text); place < split.keys.size())
            places[id] = place;
    answer.series = tally.series(split.keys, [&places, &split](std::int64_t id) {
        const auto it = places.find(id);
        return it == places.end() ? split.keys.size() : it->second;
    });
    return answer;
}

// Every entry of a day block carries the protocol of its flows: the days' blocks name them all.
std::vector<int> SqliteFlowStore::protocols(const FlowQuery& query) {
    const CheckedFilter period =
        checkFilter({.periodFrom = query.periodFrom, .periodTo = query.periodTo});
    std::lock_guard lock(mutex_);
    std::optional<SqliteTransaction> read;
    if (sqlite3_get_autocommit(db_.handle()) != 0)  // else inside the thread's own writer
        read.emplace(db_, SqliteTransaction::Kind::Read);
    SqliteStatement blocks(db_, "SELECT id FROM day_blocks WHERE bucket >= ? AND bucket < ?");
    blocks.bind(
        1, period.from ? bucketOf(*period.from, kDay) : std::numeric_limits<std::int64_t>::min());
    blocks.bind(2, period.to ? *period.to : std::numeric_limits<std::int64_t>::max());
    std::array<bool, 256> seen{};
    BlockReader reader(db_, kDayBlocks.name);
    // Only each entry's protocol is decoded: a filter form asks this of every request, and an
    // Internet link's day holds hundreds of thousands of entries.
    while (blocks.step()) {
        reader.open(blocks.integer(0));
        while (reader.markProtocols(seen)) {
        }
    }
    std::vector<int> protocols;
    for (int p = 0; p < 256; ++p)
        if (seen[static_cast<std::size_t>(p)])
            protocols.push_back(p);
    return protocols;
}

// The names among the services' keys, from the few blobs of the dictionary's keys: on an Internet
// link the services are tens of thousands of ports and a few dozen names, and a filter form
// asks for them with every request.
std::vector<std::string> SqliteFlowStore::services() {
    std::lock_guard lock(mutex_);
    std::optional<SqliteTransaction> read;
    if (sqlite3_get_autocommit(db_.handle()) != 0)  // else inside the thread's own writer
        read.emplace(db_, SqliteTransaction::Kind::Read);
    if (openRows_)
        openRows_->flush();  // the writer's new services, with their keys
    // Each end on its own: SQLite finds a lone MIN or MAX of the key at the tree's end, both
    // together only by a scan.
    SqliteStatement ids(db_,
                        "SELECT (SELECT MIN(id) FROM services), (SELECT MAX(id) FROM services)");
    std::vector<std::string> names;
    if (!ids.step() || !ids.isInteger(0))
        return names;
    const std::int64_t first = ids.integer(0), last = ids.integer(1);
    ids.reset();
    DictionaryKeys keys(db_, kServiceKeys);
    for (std::int64_t id = first; id <= last; ++id)
        if (const DictionaryKey key = keys.key(id); key.named)
            names.emplace_back(key.text);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace flowstore
