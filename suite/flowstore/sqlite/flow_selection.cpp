/*
 * Turns a filter into an adapter id, a protocol and three id sets, so that a row can be tested on
 * its ids alone. Any filter that matches no stored name sets nothing_.
 */
#include "suite/flowstore/sqlite/flow_selection.h"

namespace flowstore {

FlowSelection::FlowSelection(SqliteDatabase& db, const FlowFilter& filter) {
    if (filter.values.adapter) {
        SqliteStatement s(db, "SELECT id FROM adapters WHERE name = ?");
        s.bind(1, std::string_view(*filter.values.adapter));
        if (s.step())
            adapter_ = s.integer(0);
        else
            nothing_ = true;
    }
    if (filter.values.protocol)
        protocol_ = *filter.values.protocol;
    sources_ = idsOf(db, "hosts", filter.sourceHosts);
    destinations_ = idsOf(db, "hosts", filter.destinationHosts);
    services_ = idsOf(db, "services", filter.services);
}

FlowSelection::IdSet FlowSelection::idsOf(SqliteDatabase& db, const char* table,
                                          const std::optional<SqlFilter>& where) {
    IdSet set;
    if (!where)
        return set;
    set.all = false;
    SqliteStatement s(db, std::string("SELECT id FROM ") + table + where->where);
    s.bindAll(where->values);
    while (s.step()) {
        const auto id = static_cast<std::size_t>(s.integer(0));
        // The bitmap is indexed by id, so ids 3 and 10 give 11 slots with those two set.
        if (id >= set.members.size())
            set.members.resize(id + 1);
        set.members[id] = true;
    }
    // A filter that matched no row can pass no flow.
    if (set.members.empty())
        nothing_ = true;
    return set;
}

}  // namespace flowstore
