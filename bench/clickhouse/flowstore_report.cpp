// flowstore-report: the report's requests against any flow store (a SQLite file or a
// ClickHouse URL), each answered as the report asks for it (all four tables at once); prints
// each request's time and the rows' count, and a checksum of all answers so that two stores
// can be seen to agree.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "suite/flow/stamp.h"
#include "suite/flowstore/flow_store.h"

namespace {

using namespace flowstore;

// A labelled query; the label prints as the row's name.
struct Request {
    const char* name;
    FlowQuery query;
};

std::vector<Request> requests(std::int64_t start) {
    // Turns an offset in seconds from the first day into a stamp, so that every request is placed
    // relative to that day.
    auto at = [start](std::int64_t seconds) { return formatStamp(start + seconds); };
    // `day1` and `day2` bound the second whole day after the first-day stamp.
    const std::string day1 = at(86400), day2 = at(2 * 86400);
    return {
        {"everything", {}},
        {"open end", {.periodFrom = day1, .periodTo = std::string(kOpenEndStamp)}},
        {"one day", {.periodFrom = day1, .periodTo = day2}},
        {"one day, eth1", {.periodFrom = day1, .periodTo = day2, .adapter = "eth1"}},
        {"all days, eth0", {.adapter = "eth0"}},
        {"one hour", {.periodFrom = at(86400 + 10 * 3600), .periodTo = at(86400 + 11 * 3600)}},
        {"one day, tcp https",
         {.periodFrom = day1, .periodTo = day2, .protocol = "tcp", .service = "https"}},
        {"all days, port 22", {.service = "22"}},
        {"all days, source 10.1.0.*", {.sourceAddressMask = "10.1.0.*"}},
        {"one day, dest host *.example.com",
         {.periodFrom = day1, .periodTo = day2, .destHostMask = "*.example.com"}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: flowstore-report STORE FIRST_DAY_STAMP\n";
        return 2;
    }
    // A stamp that will not parse ends the run with code 2, the same as wrong usage; store errors
    // exit with 1.
    const auto start = parseStamp(argv[2]);
    if (!start) {
        std::cerr << "flowstore-report: bad stamp " << argv[2] << "\n";
        return 2;
    }
    try {
        // The store is chosen from the path or URL alone, so the same requests can run against
        // either kind.
        auto store = openFlowStore(argv[1], OpenMode::ReadOnly);
        std::size_t checksum = 0;
        double total = 0;
        std::printf("%-36s %10s %8s %9s\n", "request", "flows", "rows", "wall ms");
        // Each request gets one `aggregateAll` call. The timing covers that call only, not the
        // counting and checksum below.
        for (const Request& r : requests(*start)) {
            const auto began = std::chrono::steady_clock::now();
            const FlowVolumes volumes = store->aggregateAll(r.query);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - began;
            total += took.count();
            std::int64_t flows = 0;
            std::size_t rows = 0;
            for (const auto& dimension : volumes) {
                rows += dimension.size();
                // Order matters, because each step multiplies by 31 before adding. Two stores
                // agree only if they return the same rows in the same order within each table.
                // `std::hash` differs between library implementations, and `size_t` arithmetic
                // wraps freely.
                for (const AggregateRow& row : dimension)
                    checksum =
                        checksum * 31 + std::hash<std::string>{}(row.key) +
                        static_cast<std::size_t>(row.flows * 7 + row.packets * 3 + row.bytes);
            }
            // Only the Protocol table's flows are summed, while `rows` counts all four tables.
            for (const AggregateRow& row :
                 volumes[static_cast<std::size_t>(FlowDimension::Protocol)])
                flows += row.flows;
            std::printf("%-36s %10lld %8zu %9.1f\n", r.name, static_cast<long long>(flows), rows,
                        took.count());
        }
        // `total` is the sum of the aggregate calls' times, not the run's wall time.
        std::printf("all requests: %.1f ms; answers' checksum %zx\n", total, checksum);
    } catch (const std::exception& e) {
        std::cerr << "flowstore-report: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
