// flowgen: fills a flow store (or a CSV file) with generated sample traffic.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "suite/commandline/option_arguments.h"
#include "suite/flow/csv_field.h"
#include "suite/flow/ipv4_address.h"
#include "suite/flow/protocol_names.h"
#include "suite/flow/stamp.h"
#include "suite/flowgen/flowgen_options.h"
#include "suite/flowstore/flow_store.h"
#include "suite/flowstore/store_write_check.h"
#include "suite/trafficgen/flow_capture_writer.h"
#include "suite/trafficgen/traffic_generator.h"

namespace {

using namespace flowstore;

using flowgen::Options;

// Midnight of today's local wall clock, in store seconds.
std::int64_t today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    return wallClockSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0);
}

using NextFlow = std::function<FlowRecord()>;

// Writes a header line, then one line per record in the header's column order; text fields go
// through csvField and addresses are written as IPv4.
void writeCsv(const Options& o, const NextFlow& next) {
    std::ofstream out(o.target);
    if (!out)
        throw std::runtime_error(o.target + ": cannot write");
    out << "start,end,adapter,source_address,source_host,destination_address,destination_host,"
           "protocol,destination_port,service,packets,bytes\n";
    // Draws exactly profile.records flows from `next`; 0 gives a header-only file.
    for (long long i = 0; i < o.profile.records; ++i) {
        const FlowRecord r = next();
        out << formatStamp(r.startTime) << ',' << formatStamp(r.endTime) << ','
            << csvField(r.adapter) << ',' << formatIpv4(r.sourceAddress) << ','
            << csvField(r.sourceHost) << ',' << formatIpv4(r.destinationAddress) << ','
            << csvField(r.destinationHost) << ',' << protocolName(r.protocol) << ','
            << r.destinationPort << ',' << csvField(r.service) << ',' << r.packets << ',' << r.bytes
            << '\n';
    }
    // Write errors can stay in the stream's buffer until a flush, so the flush result is the check
    // that the file was fully written.
    if (!out.flush())
        throw std::runtime_error(o.target + ": write failed");
}

// Internet flows are written with their counted packets; office flows with the fewest packets
// instead.
void writeCapture(const Options& o, const NextFlow& next) {
    // Office flows count up to thousands of packets; internet ones a few, each written.
    FlowCaptureWriter capture(o.target, o.profile.shape == TrafficShape::Internet
                                            ? FlowCaptureWriter::Packets::AsCounted
                                            : FlowCaptureWriter::Packets::Fewest);
    for (long long i = 0; i < o.profile.records; ++i)
        capture.add(next());
    // Finishes the capture before its packet total is read and printed.
    capture.finish();
    std::cout << "flowgen: " << capture.packets() << " packets\n";
}

// All records are added to one writer and committed once at the end.
void writeStore(const Options& o, const NextFlow& next) {
    auto store = openFlowStore(o.target, OpenMode::ReadWrite);
    auto writer = store->writer();
    for (long long i = 0; i < o.profile.records; ++i)
        writer->add(next());
    writer->commit();
}

// One "ADDRESS NAME" line per generated named host.
void writeHostsFile(const std::string& path, const TrafficGenerator& generator) {
    std::ofstream out(path);
    if (!out)
        throw std::runtime_error(path + ": cannot write");
    for (const NamedHost& host : generator.namedHosts())
        out << formatIpv4(host.address) << ' ' << host.name << '\n';
    if (!out.flush())
        throw std::runtime_error(path + ": write failed");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        // Today's midnight is passed in so that the default --start can be derived from it.
        o = flowgen::parseOptions(argc, argv, today());
    } catch (const commandline::UsageError& e) {
        std::cerr << "flowgen: " << e.what() << "\n" << flowgen::kUsage;
        // Exit status 2 for usage errors, 1 for failures below, and 0 otherwise.
        return 2;
    }
    if (o.help) {
        std::cout << flowgen::kUsage;
        return 0;
    }
    // Only a store target is checked before generating; CSV and capture targets are plain files,
    // opened by their own writers.
    if (!o.pcap && !o.csv) {
        if (const auto problem = storeWriteProblem(o.target)) {
            std::cerr << "flowgen: " << *problem << "\n";
            return 1;
        }
    }
    try {
        const auto began = std::chrono::steady_clock::now();
        // Built before the hosts file is written, since that file lists the generator's hosts.
        TrafficGenerator generator(o.profile);
        if (!o.hostsFile.empty())
            writeHostsFile(o.hostsFile, generator);
        std::int64_t lastStart = o.profile.start;
        // Wraps the generator so that every output path records the latest start time seen, which
        // the internet summary uses.
        const NextFlow next = [&] {
            FlowRecord r = generator.next();
            lastStart = std::max(lastStart, r.startTime);
            return r;
        };
        if (o.pcap)
            writeCapture(o, next);
        else if (o.csv)
            writeCsv(o, next);
        else
            writeStore(o, next);
        // Internet traffic ends one second after its last flow starts; office traffic ends `days`
        // after its start, such as 20261203000000 plus 7 days giving 20261210000000. The widening
        // to int64 keeps days times 86400 from overflowing an int.
        const std::int64_t end = o.profile.shape == TrafficShape::Internet
                                     ? lastStart + 1
                                     : o.profile.start + std::int64_t{o.profile.days} * 86400;
        // A double duration counts in seconds, so took.count() prints fractional seconds.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        std::cout << "flowgen: " << o.profile.records << " flows from "
                  << formatStamp(o.profile.start) << " to " << formatStamp(end) << " into "
                  << o.target << " in " << took.count() << " s\n";
    } catch (const std::exception& e) {
        std::cerr << "flowgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
