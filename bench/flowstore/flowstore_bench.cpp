// flowstore-bench: runs typical report requests against a flow store made by
// flowgen, times the four aggregates of each request, prints the query plans
// and fails when a request limited by period, adapter, address or service is
// answered without an index.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "suite/flowstore/sqlite_flow_store.h"
#include "suite/flowstore/stamp.h"

namespace {

using namespace flowstore;

struct Request {
    const char* name;
    FlowQuery query;
    bool needsIndex;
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
        {"everything", {}, false},
        {"open end", {.periodFrom = day1, .periodTo = std::string(kOpenEndStamp)}, false},
        {"one day", {.periodFrom = day1, .periodTo = day2}, true},
        {"one day, eth1", {.periodFrom = day1, .periodTo = day2, .adapter = "eth1"}, true},
        {"all days, eth0", {.adapter = "eth0"}, false},
        {"one hour", {.periodFrom = peak, .periodTo = peakEnd}, true},
        {"one day, tcp https",
         {.periodFrom = day1, .periodTo = day2, .protocol = "tcp", .service = "https"},
         true},
        {"all days, service rdp", {.service = "ms-wbt-server"}, true},
        {"all days, port 22", {.service = "22"}, true},
        {"all days, source 10.1.0.*", {.sourceAddressMask = "10.1.0.*"}, false},
        {"all days, source 10.1.0.9", {.sourceAddressMask = "10.1.0.9"}, true},
        {"all days, destination 10.0.0.12", {.destAddressMask = "10.0.0.12"}, true},
        {"one day, dest host *.example.com",
         {.periodFrom = day1, .periodTo = day2, .destHostMask = "*.example.com"},
         true},
        {"one day, source host ws-00*",
         {.periodFrom = day1, .periodTo = day2, .sourceHostMask = "ws-00*"},
         true},
    };
}

bool usesIndex(const std::vector<std::string>& plan) {
    for (const std::string& step : plan)
        if (step.find("USING INDEX") != std::string::npos ||
            step.find("USING COVERING INDEX") != std::string::npos)
            return true;
    return false;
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
    bool plansOk = true;
    try {
        SqliteFlowStore store(argv[1], OpenMode::ReadOnly);
        const FlowDimension dimensions[] = {FlowDimension::SourceHost,
                                            FlowDimension::DestinationHost, FlowDimension::Protocol,
                                            FlowDimension::Service};
        // CPU time next to wall time: on a shared machine the wall time also
        // counts the time other processes held the cores.
        std::cout << "request                              flows      keys(s/d/p/s)     wall ms   "
                     "cpu ms\n";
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
            std::printf("%-36s %9lld  %-16s %9.1f %8.1f\n", r.name, static_cast<long long>(flows),
                        keys.c_str(), took.count(), cpu);
            const auto plan = store.queryPlan(r.query);
            for (const std::string& step : plan)
                std::cout << "    plan: " << step << "\n";
            if (r.needsIndex && !usesIndex(plan)) {
                std::cout << "    ERROR: no index used\n";
                plansOk = false;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "flowstore-bench: " << e.what() << "\n";
        return 1;
    }
    // The store maps its file: resident memory counts the mapped pages of the
    // page cache as well as the process's own (anonymous) memory.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0 || line.rfind("RssAnon:", 0) == 0 ||
            line.rfind("RssFile:", 0) == 0)
            std::cout << line << "\n";
    if (!plansOk)
        std::cout << "query plan check FAILED\n";
    return plansOk ? 0 : 1;
}
