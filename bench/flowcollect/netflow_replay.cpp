// Replays an export for the collector benchmark (bench/flowcollect.sh): flows shaped like a
// site's Internet link (replayed_flows.h) as NetFlow v5, v9 or IPFIX (export_writer.h), to
// HOST:PORT at RATE flows a second for SECONDS. Pacing sleeps until the next datagram is due
// and then sends every datagram that is due, so a receiver sees small bursts at the rate, not
// one flood. Prints what it sent and the rate it reached:
//   flows N datagrams N seconds S rate R send-errors N
//
// usage: netflow-replay [--protocol v5|v9|ipfix] [--rate FLOWS] [--seconds S] HOST PORT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/flowcollect/export_writer.h"
#include "bench/flowcollect/replayed_flows.h"

namespace {

using namespace flowreplay;
using Steady = std::chrono::steady_clock;

// Templates again after this many datagrams, as exporters refresh them.
constexpr long kTemplateEvery = 1000;

std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string protocolName = "v5";
    double rate = 100000, seconds = 10;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--protocol" && i + 1 < argc)
            protocolName = argv[++i];
        else if (arg == "--rate" && i + 1 < argc)
            rate = std::atof(argv[++i]);
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2 || rate <= 0 || seconds <= 0) {
        std::cerr << "usage: netflow-replay [--protocol v5|v9|ipfix] [--rate FLOWS] "
                     "[--seconds S] HOST PORT\n";
        return 2;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::atoi(positional[1].c_str())));
    if (inet_pton(AF_INET, positional[0].c_str(), &to.sin_addr) != 1) {
        std::cerr << "netflow-replay: bad address " << positional[0] << "\n";
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ExportWriter writer(parseProtocol(protocolName), wallMs() - 3600000);
    ReplayedFlows flows;
    const int perDatagram = writer.recordsPerDatagram();
    const auto total = static_cast<long>(rate * seconds);
    std::vector<ReplayedFlow> batch(static_cast<std::size_t>(perDatagram));
    long sentFlows = 0, datagrams = 0, errors = 0;
    auto send = [&](const ExportWriter::Bytes& d) {
        if (sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <
            0)
            ++errors;
        ++datagrams;
    };
    const auto start = Steady::now();
    auto due = [&](long flow) {
        return start + std::chrono::nanoseconds(static_cast<std::int64_t>(flow / rate * 1e9));
    };
    long dataDatagrams = 0;
    while (sentFlows < total) {
        const auto now = Steady::now();
        if (due(sentFlows) > now) {
            std::this_thread::sleep_until(due(sentFlows));
            continue;
        }
        const double at = std::chrono::duration<double>(now - start).count();
        const std::int64_t nowMs = wallMs();
        if (writer.hasTemplates() && dataDatagrams % kTemplateEvery == 0)
            send(writer.templates(nowMs));
        const int n = static_cast<int>(std::min<long>(perDatagram, total - sentFlows));
        for (int i = 0; i < n; ++i)
            batch[static_cast<std::size_t>(i)] = flows.next(at);
        send(writer.data(batch.data(), n, nowMs));
        ++dataDatagrams;
        sentFlows += n;
    }
    const double took = std::chrono::duration<double>(Steady::now() - start).count();
    close(fd);
    std::printf("flows %ld datagrams %ld seconds %.3f rate %.0f send-errors %ld\n", sentFlows,
                datagrams, took, static_cast<double>(sentFlows) / took, errors);
    return errors == 0 ? 0 : 1;
}
