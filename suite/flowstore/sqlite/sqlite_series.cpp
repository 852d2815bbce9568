// SqliteFlowStore's traffic over time and the values it offers a filter form: apart from the
// volumes' pass, which they do not slow down. The series reads the same totals as the pass (day
// volumes for whole days when the step is a day and no host is named, hour blocks for hours,
// single flows at the edges and for minutes), bucketed by the series' step.
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

#include "suite/flow/protocol_names.h"
#include "suite/flowstore/checked_filter.h"
#include "suite/flowstore/keyed_totals.h"
#include "suite/flowstore/sqlite/flow_selection.h"
#include "suite/flowstore/sqlite/host_key.h"
#include "suite/flowstore/sqlite/sql_filter.h"
#include "suite/flowstore/sqlite/sqlite_blob_reader.h"
#include "suite/flowstore/sqlite/sqlite_flow_store.h"
#include "suite/flowstore/sqlite/totals_block.h"

namespace flowstore {
namespace {

// The series each id of the split's dimension adds to: its key's, or the last one, "other".
class SeriesIndex {
  public:
    SeriesIndex(SqliteDatabase& db, const SeriesSplit& split) : other_(split.keys.size()) {
        auto indexOf = [&split](const std::string& key) {
            return static_cast<std::size_t>(std::find(split.keys.begin(), split.keys.end(), key) -
                                            split.keys.begin());
        };
        if (split.dimension == FlowDimension::Protocol) {
            for (int protocol = 0; protocol < 256; ++protocol)
                set(protocol, indexOf(protocolName(protocol)));
            return;
        }
        if (split.dimension == FlowDimension::Service) {
            SqliteStatement services(db, "SELECT id, port, name FROM services");
            while (services.step()) {
                set(services.integer(0),
                    indexOf(services.textView(2).empty() ? std::to_string(services.integer(1))
                                                         : services.text(2)));
            }
        } else {
            SqliteStatement hosts(db, "SELECT id, addr, addr6, name FROM hosts");
            while (hosts.step())
                set(hosts.integer(0), indexOf(hostKey(hosts)));
        }
    }

    std::size_t of(std::int64_t id) const {
        const auto at = static_cast<std::size_t>(id);
        return id >= 0 && at < index_.size() ? index_[at] : other_;
    }

  private:
    void set(std::int64_t id, std::size_t index) {
        if (index == other_)
            return;
        const auto at = static_cast<std::size_t>(id);
        if (at >= index_.size())
            index_.resize(at + 1, other_);
        index_[at] = index;
    }

    std::size_t other_;
    std::vector<std::size_t> index_;
};

// Adds totals to the interval of a moment, exactly or refused as every total of the store.
class SeriesSums {
  public:
    SeriesSums(TrafficSeries& series, std::size_t keys)
        : series_(series),
          keys_(keys),
          first_(bucketOf(series.span.from, series.step)),
          intervals_(intervalCount(series.span, series.step)) {
        series_.values.assign(static_cast<std::size_t>(intervals_) * keys_, {});
    }

    void add(std::int64_t time, std::size_t key, std::int64_t flows, std::int64_t packets,
             std::int64_t bytes) {
        const std::int64_t interval = (bucketOf(time, series_.step) - first_) / series_.step;
        if (interval < 0 || interval >= intervals_)
            return;
        SeriesVolume& v = series_.values[static_cast<std::size_t>(interval) * keys_ + key];
        addExactly(v.bytes, bytes, "byte");
        addExactly(v.packets, packets, "packet");
        addExactly(v.flows, flows, "flow");
    }

  private:
    TrafficSeries& series_;
    std::size_t keys_;
    std::int64_t first_, intervals_;
};

// A row's id of the split's dimension among (source, destination, protocol, service).
std::int64_t splitId(FlowDimension dimension, std::int64_t source, std::int64_t destination,
                     std::int64_t protocol, std::int64_t service) {
    switch (dimension) {
        case FlowDimension::SourceHost:
            return source;
        case FlowDimension::DestinationHost:
            return destination;
        case FlowDimension::Protocol:
            return protocol;
        case FlowDimension::Service:
            break;
    }
    return service;
}

struct SeriesReader {
    SqliteDatabase& db;
    const FlowSelection& selection;
    const SeriesSplit& split;
    const SeriesIndex& index;
    SeriesSums& sums;

    // Flows one by one, in the run of ids that their span occupies (see aggregateAll).
    void flows(TimeSpan span) {
        SqliteStatement ids(db,
                            "SELECT MIN(id), MAX(id) FROM flow_rows WHERE start_time >= ? AND "
                            "start_time < ?");
        ids.bind(1, span.from);
        ids.bind(2, span.to);
        if (!ids.step() || !ids.isInteger(0))
            return;
        SqliteStatement rows(db,
                             "SELECT start_time, adapter_id, src_id, dst_id, protocol, "
                             "service_id, packets, bytes FROM flow_rows WHERE id BETWEEN ?3 AND "
                             "?4 AND +start_time >= ?1 AND +start_time < ?2");
        rows.bind(1, span.from);
        rows.bind(2, span.to);
        rows.bind(3, ids.integer(0));
        rows.bind(4, ids.integer(1));
        while (rows.step()) {
            const std::int64_t source = rows.integer(2), destination = rows.integer(3);
            const std::int64_t protocol = rows.integer(4), service = rows.integer(5);
            if (!selection.passesSource(source) || !selection.passesDestination(destination) ||
                !selection.passes(rows.integer(1), protocol, service))
                continue;
            sums.add(rows.integer(0),
                     index.of(splitId(split.dimension, source, destination, protocol, service)), 1,
                     rows.integer(6), rows.integer(7));
        }
    }

    void hourBlocks(TimeSpan span) {
        const auto adapter = selection.adapterId();
        SqliteStatement blocks(db, std::string("SELECT id, adapter_id, bucket FROM hour_blocks "
                                               "WHERE bucket >= ? AND bucket < ?") +
                                       (adapter ? " AND adapter_id = ?3" : ""));
        blocks.bind(1, span.from);
        blocks.bind(2, span.to);
        if (adapter)
            blocks.bind(3, *adapter);
        SqliteBlobReader reader(db, "hour_blocks", "entries");
        BlockEntry e;
        while (blocks.step()) {
            const std::int64_t adapterId = blocks.integer(1), bucket = blocks.integer(2);
            for (BlockEntries entries(reader.read(blocks.integer(0))); entries.next(e);) {
                if (!selection.passesSource(e.source) ||
                    !selection.passesDestination(e.destination) ||
                    !selection.passes(adapterId, e.protocol, e.service))
                    continue;
                sums.add(bucket,
                         index.of(splitId(split.dimension, e.source, e.destination, e.protocol,
                                          e.service)),
                         e.totals.flows, e.totals.packets, e.totals.bytes);
            }
        }
    }

    // The day volumes of the split's own dimension: a day's totals per key without pairs of
    // hosts, so only for queries that name none.
    void dayVolumes(TimeSpan span) {
        SqliteStatement rows(db,
                             "SELECT bucket, adapter_id, protocol, service_id, key_id, flows, "
                             "packets, bytes FROM day_volumes WHERE bucket >= ? AND bucket < ? "
                             "AND dimension = ?");
        rows.bind(1, span.from);
        rows.bind(2, span.to);
        rows.bind(3, static_cast<std::int64_t>(split.dimension));
        while (rows.step()) {
            if (!selection.passes(rows.integer(1), rows.integer(2), rows.integer(3)))
                continue;
            if (!rows.isInteger(5) || !rows.isInteger(6) || !rows.isInteger(7))
                refuseTotal("byte");
            sums.add(rows.integer(0), index.of(rows.integer(4)), rows.integer(5), rows.integer(6),
                     rows.integer(7));
        }
    }
};

}  // namespace

TrafficSeries SqliteFlowStore::series(const FlowQuery& query, const SeriesSplit& split) {
    const FlowFilter filter = parseFlowFilter(query);
    std::lock_guard lock(mutex_);
    if (openRows_)
        openRows_->flush();
    // One read transaction, so that the series and the bounds come from one committed state.
    const bool ownTransaction = sqlite3_get_autocommit(db_.handle()) != 0;
    if (ownTransaction)
        db_.execute("BEGIN");
    struct EndRead {
        SqliteDatabase& db;
        bool own;
        ~EndRead() {
            if (own)
                sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr);
        }
    } endRead{db_, ownTransaction};

    TrafficSeries series;
    const FlowSelection selection(db_, filter);
    SqliteStatement stored(db_,
                           "SELECT (SELECT MIN(start_time) FROM flow_rows), "
                           "(SELECT MAX(start_time) FROM flow_rows)");
    if (selection.matchesNothing() || !stored.step() || !stored.isInteger(0))
        return series;
    const TimeSpan span =
        seriesSpan(filter.values.from, filter.values.to, stored.integer(0), stored.integer(1));
    if (span.from >= span.to)
        return series;
    series.span = span;
    series.step = seriesStep(span);
    series.keys = split.keys;
    const SeriesIndex index(db_, split);
    SeriesSums sums(series, split.keys.size() + 1);
    SeriesReader read{db_, selection, split, index, sums};
    if (series.step < kHour) {
        read.flows(span);
    } else {
        const PeriodPieces pieces = splitPeriod(span);
        if (pieces.days && series.step == kDay && !selection.narrowsHosts())
            read.dayVolumes(*pieces.days);
        else if (pieces.days)
            read.hourBlocks(*pieces.days);
        for (const TimeSpan& hours : pieces.hours)
            read.hourBlocks(hours);
        for (const TimeSpan& edge : pieces.flows)
            read.flows(edge);
    }
    finishSeries(series);
    return series;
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
    std::lock_guard lock(mutex_);
    if (dimension == FlowDimension::Protocol) {
        const SeriesIndex index(db_, split);
        answer.series =
            tally.series(split.keys, [&index](std::int64_t id) { return index.of(id); });
        return answer;
    }
    // Hosts and services by their dictionary ids: only those of the series are looked up.
    std::unordered_map<std::int64_t, std::size_t> places;
    SqliteStatement names(db_, dimension == FlowDimension::Service
                                   ? "SELECT id, port, name FROM services WHERE id = ?"
                                   : "SELECT id, addr, addr6, name FROM hosts WHERE id = ?");
    for (const std::int64_t id : tally.ids()) {
        names.bind(1, id);
        if (names.step()) {
            const std::string key =
                dimension == FlowDimension::Service
                    ? (names.textView(2).empty() ? std::to_string(names.integer(1)) : names.text(2))
                    : hostKey(names);
            places[id] = static_cast<std::size_t>(
                std::find(split.keys.begin(), split.keys.end(), key) - split.keys.begin());
        }
        names.reset();
    }
    answer.series = tally.series(split.keys, [&places, &split](std::int64_t id) {
        const auto it = places.find(id);
        return it == places.end() ? split.keys.size() : it->second;
    });
    return answer;
}

// The day volumes' key begins with the day, the adapter and the protocol, so the distinct
// protocols of each day and adapter are found by a seek each instead of a scan of the days.
std::vector<int> SqliteFlowStore::protocols(const FlowQuery& query) {
    const CheckedFilter period =
        checkFilter({.periodFrom = query.periodFrom, .periodTo = query.periodTo});
    std::lock_guard lock(mutex_);
    SqliteStatement nextDay(db_,
                            "SELECT bucket FROM day_volumes WHERE bucket >= ? ORDER BY "
                            "bucket LIMIT 1");
    SqliteStatement nextAdapter(db_,
                                "SELECT adapter_id FROM day_volumes WHERE bucket = ? AND "
                                "adapter_id > ? ORDER BY adapter_id LIMIT 1");
    SqliteStatement nextProtocol(db_,
                                 "SELECT protocol FROM day_volumes WHERE bucket = ? AND "
                                 "adapter_id = ? AND protocol > ? ORDER BY protocol LIMIT 1");
    // Answers one seek with its first column, or nothing.
    auto seek = [](SqliteStatement& s, std::initializer_list<std::int64_t> values) {
        int at = 1;
        for (const std::int64_t value : values)
            s.bind(at++, value);
        std::optional<std::int64_t> found;
        if (s.step())
            found = s.integer(0);
        s.reset();
        return found;
    };
    constexpr std::int64_t kBefore = std::numeric_limits<std::int64_t>::min();
    std::set<int> protocols;
    const std::int64_t end = period.to ? *period.to : std::numeric_limits<std::int64_t>::max();
    for (auto day = seek(nextDay, {period.from ? bucketOf(*period.from, kDay) : kBefore});
         day && *day < end; day = seek(nextDay, {*day + 1})) {
        for (auto adapter = seek(nextAdapter, {*day, kBefore}); adapter;
             adapter = seek(nextAdapter, {*day, *adapter})) {
            for (auto protocol = seek(nextProtocol, {*day, *adapter, kBefore}); protocol;
                 protocol = seek(nextProtocol, {*day, *adapter, *protocol}))
                protocols.insert(static_cast<int>(*protocol));
        }
    }
    return {protocols.begin(), protocols.end()};
}

std::vector<std::string> SqliteFlowStore::services() {
    std::lock_guard lock(mutex_);
    SqliteStatement rows(db_, "SELECT DISTINCT name FROM services WHERE name <> '' ORDER BY name");
    std::vector<std::string> names;
    while (rows.step())
        names.push_back(rows.text(0));
    return names;
}

}  // namespace flowstore
