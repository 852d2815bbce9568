// flowgen: fills a flow store (or a CSV file) with generated sample traffic.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "suite/flow/csv_field.h"
#include "suite/flow/ipv4_address.h"
#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"
#include "suite/flowstore/flow_store.h"
#include "suite/trafficgen/flow_capture_writer.h"
#include "suite/trafficgen/traffic_generator.h"

namespace {

using namespace flowstore;

constexpr const char* kUsage =
    "usage: flowgen [options] STORE\n"
    "       flowgen [options] --pcap CAPTURE\n"
    "Adds generated office traffic to the flow store STORE (created when missing),\n"
    "or writes it as the packets of a pcap capture that flowimport makes the same flows of.\n"
    "  --records N     number of flows (default 100000)\n"
    "  --days N        days of traffic (default 7)\n"
    "  --start STAMP   first day, YYYYMMDDHHNNSS (default: N days before today)\n"
    "  --seed N        random seed (default 1)\n"
    "  --csv           write CSV for flowimport to STORE instead\n"
    "  --pcap CAPTURE  write a capture (a few headers-only packets per flow; no adapters\n"
    "                  or host names, times in the local zone)\n";

struct Options {
    TrafficProfile profile;
    bool startGiven = false;
    bool csv = false;
    bool pcap = false;
    std::string target;
};

[[noreturn]] void usageError(const std::string& message) {
    std::cerr << "flowgen: " << message << "\n" << kUsage;
    std::exit(2);
}

long long number(const std::string& option, const std::string& text, long long min) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < min)
        usageError("bad " + option + " " + text);
    return value;
}

// Midnight of today's local wall clock, in store seconds.
std::int64_t today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return wallClockSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--records") {
            o.profile.records = number(arg, value(), 0);
        } else if (arg == "--days") {
            o.profile.days = static_cast<int>(number(arg, value(), 1));
        } else if (arg == "--start") {
            const std::string text = value();
            const auto start = parseStamp(text);
            if (!start)
                usageError("bad --start " + text);
            o.profile.start = *start;
            o.startGiven = true;
        } else if (arg == "--seed") {
            o.profile.seed = static_cast<std::uint64_t>(number(arg, value(), 0));
        } else if (arg == "--csv") {
            o.csv = true;
        } else if (arg == "--pcap") {
            if (o.pcap || !o.target.empty())
                usageError("one output only");
            o.target = value();
            o.pcap = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else if (o.target.empty()) {
            o.target = arg;
        } else {
            usageError(o.pcap ? "one output only" : "one store only");
        }
    }
    if (o.target.empty())
        usageError("no store given");
    if (o.pcap && o.csv)
        usageError("--csv and --pcap exclude each other");
    if (!o.startGiven)
        o.profile.start = today() - std::int64_t{o.profile.days} * 86400;
    return o;
}

void writeCsv(const Options& o, TrafficGenerator& generator) {
    std::ofstream out(o.target);
    if (!out)
        throw std::runtime_error(o.target + ": cannot write");
    out << "start,end,adapter,source_address,source_host,destination_address,destination_host,"
           "protocol,destination_port,service,packets,bytes\n";
    for (long long i = 0; i < o.profile.records; ++i) {
        const FlowRecord r = generator.next();
        out << formatStamp(r.startTime) << ',' << formatStamp(r.endTime) << ','
            << csvField(r.adapter) << ',' << formatIpv4(r.sourceAddress) << ','
            << csvField(r.sourceHost) << ',' << formatIpv4(r.destinationAddress) << ','
            << csvField(r.destinationHost) << ',' << protocolName(r.protocol) << ','
            << r.destinationPort << ',' << csvField(r.service) << ',' << r.packets << ',' << r.bytes
            << '\n';
    }
    if (!out.flush())
        throw std::runtime_error(o.target + ": write failed");
}

void writeCapture(const Options& o, TrafficGenerator& generator) {
    FlowCaptureWriter capture(o.target);
    for (long long i = 0; i < o.profile.records; ++i)
        capture.add(generator.next());
    capture.finish();
    std::cout << "flowgen: " << capture.packets() << " packets\n";
}

void writeStore(const Options& o, TrafficGenerator& generator) {
    auto store = openFlowStore(o.target, OpenMode::ReadWrite);
    auto writer = store->writer();
    for (long long i = 0; i < o.profile.records; ++i)
        writer->add(generator.next());
    writer->commit();
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);
    try {
        const auto began = std::chrono::steady_clock::now();
        TrafficGenerator generator(o.profile);
        if (o.pcap)
            writeCapture(o, generator);
        else if (o.csv)
            writeCsv(o, generator);
        else
            writeStore(o, generator);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        std::cout << "flowgen: " << o.profile.records << " flows from "
                  << formatStamp(o.profile.start) << " to "
                  << formatStamp(o.profile.start + std::int64_t{o.profile.days} * 86400) << " into "
                  << o.target << " in " << took.count() << " s\n";
    } catch (const std::exception& e) {
        std::cerr << "flowgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
