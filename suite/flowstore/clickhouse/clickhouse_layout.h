// The tables of a ClickHouse flow store: the flows as they came, and the sums that the server's
// materialized views keep of them, per hour by the full key, and per hour and per day by each
// dimension (with the adapter, protocol and service, and without), and per hour by named host
// and address, so that a report reads whole days and hours from sums and only its period's
// edges flow by flow.
// With a cluster, every shard holds them all and the store reads and writes through
// Distributed tables over them. Writers add flows only; the views keep the sums.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "suite/flowstore/clickhouse/clickhouse_http.h"
#include "suite/flowstore/flow_query.h"

namespace flowstore {

// The columns of the flows (and of a bulk load's table), and their names in that order.
extern const char* const kFlowColumns;
extern const char* const kFlowColumnNames;
// How the flows (and a bulk load's table, whose partitions move into them) are partitioned and
// sorted.
extern const char* const kFlowsOrder;

// The key of a flow's group in a dimension, as one string so that the server groups by a single
// string: a tag, then the key's text. 's' or 'd' and a host's name, or its dotted IPv4 address
// when it has none; 'S' or 'D' and the 16 bytes of an unnamed IPv6 host's address, less their
// trailing zero bytes; 'p' and the protocol's number; 'v' and the service's name, or its port.
// The texts are those of the SQLite store's keys but for the IPv6 address and the protocol,
// which the store puts in words.
std::string groupKey(FlowDimension dimension);

// The four keys of a flow as an array, for ARRAY JOIN: a row per dimension.
std::string everyGroupKey();

// Every table's name with its database.
struct ClickHouseTables {
    explicit ClickHouseTables(const ClickHouseUrl& url);

    // This server's own tables: retention drops their partitions.
    std::string flows, hours, days, dayTotals, hourVolumes, hourTotals, hourNames;
    // What reports read and writers fill: the Distributed tables when the URL names a cluster.
    std::string readFlows, readHours, readDays, readDayTotals, readHourVolumes, readHourTotals,
        readHourNames;
};

enum class ClickHouseLayout {
    None,       // no flows table
    FlowsOnly,  // flows without sums, as stores were before the sums
    Current,
};

// The layout of the tables that reports read.
ClickHouseLayout clickHouseLayout(ClickHouseHttp& http, const ClickHouseTables& tables);

// Creates the database and whatever tables and views it lacks. Sums of flows stored before the
// views existed are filled in a day at a time; flows that other writers add meanwhile may be
// counted twice, so convert a store while nothing else writes to it.
void createClickHouseLayout(ClickHouseHttp& http, const ClickHouseTables& tables);

// Moves the flows of a load table (made with kFlowColumns and kFlowsOrder) into the flows table
// of a single server, a day partition at a time, and adds their sums. The views do not see moved
// parts: the load's hour sums by the full key are made from its flows, the other sums from those
// (the same sums as the views'), two statements at once, each within `timeout`. A move that
// breaks off leaves flows whose sums are missing, as a server that dies between a block and its
// views' sums does.
void moveLoadedFlows(ClickHouseHttp& http, const ClickHouseTables& tables,
                     const std::string& loadTable, std::chrono::milliseconds timeout);

}  // namespace flowstore
