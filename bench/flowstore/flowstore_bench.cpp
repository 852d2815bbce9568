// flowstore-bench: runs typical report requests against a flow store made by
// flowgen and times the four aggregates of each request, then the same pass with the request's
// traffic over time as the report's chart asks for it, and the values the filter form offers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "suite/flow/stamp.h"
#include "suite/flowstore/sqlite/sqlite_flow_store.h"

namespace {

using namespace flowstore;

struct Request {
    const char* name;
    FlowQuery query;
};

std::string stampAfter(std::int64_t start, std::int64_t seconds) {
    return formatStamp(start + seconds);
}

std::vector<Request> requests(std::int64_t start) {
    // `start` is the first generated day; day 1 is a full day of traffic.
    const std::string day1 = stampAfter(start, 86400), day2 = stampAfter(start, 2 * 86400);
    const std::string peak = stampAfter(start, 86400 + 10 * 3600);
    const std::string peakEnd = stampAfter(start, 86400 + 11 * 3600);
    return {
        {"everything", {}},
        {"open end", {.periodFrom = day1, .periodTo = std::string(kOpenEndStamp)}},
        {"one day", {.periodFrom = day1, .periodTo = day2}},
        {"one day, eth1", {.periodFrom = day1, .periodTo = day2, .adapter = "eth1"}},
        {"all days, eth0", {.adapter = "eth0"}},
        {"one hour", {.periodFrom = peak, .periodTo = peakEnd}},
        {"one day, tcp https",
         {.periodFrom = day1, .periodTo = day2, .protocol = "tcp", .service = "https"}},
        {"all days, service rdp", {.service = "ms-wbt-server"}},
        {"all days, port 22", {.service = "22"}},
        {"all days, source 10.1.0.*", {.sourceAddressMask = "10.1.0.*"}},
        {"all days, source 10.1.0.9", {.sourceAddressMask = "10.1.0.9"}},
        {"all days, destination 10.0.0.12", {.destAddressMask = "10.0.0.12"}},
        {"one day, dest host *.example.com",
         {.periodFrom = day1, .periodTo = day2, .destHostMask = "*.example.com"}},
        {"one day, source host ws-00*",
         {.periodFrom = day1, .periodTo = day2, .sourceHostMask = "ws-00*"}},
    };
}

// The median CPU time of five runs of `run`, in milliseconds.
template <class Run>
double medianCpu(const Run& run) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const std::clock_t began = std::clock();
        run();
        times.push_back(1000.0 * static_cast<double>(std::clock() - began) / CLOCKS_PER_SEC);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: flowstore-bench STORE FIRST_DAY_STAMP\n";
        return 2;
    }
    const auto start = parseStamp(argv[2]);
    if (!start) {
        std::cerr << "flowstore-bench: bad stamp " << argv[2] << "\n";
        return 2;
    }
    try {
        SqliteFlowStore store(argv[1], OpenMode::ReadOnly);
        const FlowDimension dimensions[] = {FlowDimension::SourceHost,
                                            FlowDimension::DestinationHost, FlowDimension::Protocol,
                                            FlowDimension::Service};
        // CPU time next to wall time: on a shared machine the wall time also
        // counts the time other processes held the cores.
        std::cout << "request                              flows      keys(s/d/p/s)     wall ms   "
                     "cpu ms  med. ms  +series  +series\n"
                     "                                                                         "
                     "       (alone)  1 pass  2 passes\n";
        for (const Request& r : requests(*start)) {
            const auto began = std::chrono::steady_clock::now();
            const std::clock_t cpuBegan = std::clock();
            std::int64_t flows = 0;
            std::string keys;
            // A report's four tables come from one pass over the flows.
            const FlowVolumes volumes = store.aggregateAll(r.query);
            for (FlowDimension d : dimensions) {
                const auto& rows = volumes[static_cast<std::size_t>(d)];
                if (!keys.empty())
                    keys += '/';
                keys += std::to_string(rows.size());
                if (d == FlowDimension::Protocol)
                    for (const auto& row : rows)
                        flows += row.flows;
            }
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - began;
            const double cpu =
                1000.0 * static_cast<double>(std::clock() - cpuBegan) / CLOCKS_PER_SEC;
            // The report's pass with the chart's series (by the five busiest protocols, or by
            // the five busiest sources when the request names a protocol): read in the same pass
            // as the volumes, and read after them in a pass of its own. Each the median CPU time
            // of five runs, side by side with the volumes alone.
            const FlowDimension by =
                r.query.protocol.empty() ? FlowDimension::Protocol : FlowDimension::SourceHost;
            const double alone = medianCpu([&] { (void)store.aggregateAll(r.query); });
            const double onePass =
                medianCpu([&] { (void)store.aggregateWithSeries(r.query, by, 5); });
            const double twoPasses = medianCpu([&] {
                const FlowVolumes v = store.aggregateAll(r.query);
                (void)store.series(r.query, {by, busiestKeys(v[static_cast<std::size_t>(by)], 5)});
            });
            std::printf("%-36s %9lld  %-16s %9.1f %8.1f %8.1f %8.2f %8.2f\n", r.name,
                        static_cast<long long>(flows), keys.c_str(), took.count(), cpu, alone,
                        onePass / alone, twoPasses / alone);
        }
        const std::clock_t choicesBegan = std::clock();
        const std::size_t choices =
            store.adapters().size() + store.protocols({}).size() + store.services().size();
        std::printf("filter form's choices: %zu values in %.1f ms cpu\n", choices,
                    1000.0 * static_cast<double>(std::clock() - choicesBegan) / CLOCKS_PER_SEC);
    } catch (const std::exception& e) {
        std::cerr << "flowstore-bench: " << e.what() << "\n";
        return 1;
    }
    // Resident memory: the process's own (anonymous) and any mapped file pages.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0 || line.rfind("RssAnon:", 0) == 0 ||
            line.rfind("RssFile:", 0) == 0)
            std::cout << line << "\n";
    return 0;
}
