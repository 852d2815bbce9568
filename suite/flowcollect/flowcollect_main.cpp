// flowcollect: receives NetFlow v5, v9 and IPFIX over UDP and stores the flows
// in a flow store, in batches, until SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "suite/collector/adapter_map.h"
#include "suite/collector/collection_counts.h"
#include "suite/collector/collector_command_line.h"
#include "suite/collector/control_signals.h"
#include "suite/collector/flow_batch_writer.h"
#include "suite/collector/host_resolver.h"
#include "suite/collector/netflow_decoder.h"
#include "suite/flow/host_names.h"
#include "suite/flowassembly/flow_assembler.h"
#include "suite/flowstore/flow_store.h"

namespace {

using namespace flowcollect;

constexpr const char* kUsage =
    "usage: flowcollect [options] STORE\n"
    "Receives NetFlow v5, NetFlow v9 and IPFIX over UDP and stores the flows in the flow\n"
    "store STORE (created when missing) until SIGTERM or SIGINT; SIGUSR1 prints the counts.\n"
    "  --listen ADDR:PORT   where to receive (default 127.0.0.1:2055; [::]:2055 for IPv6)\n"
    "  --adapter EXPORTER[/IFINDEX]=NAME\n"
    "                       adapter name of an exporter's interface (repeatable);\n"
    "                       default EXPORTER/IFINDEX\n"
    "  --timeout SECS       records of one conversation at most this far apart are one\n"
    "                       flow (default 60)\n"
    "  --utc                store times as UTC (default: local wall clock)\n"
    "  --hosts FILE         names for unnamed addresses, in hosts(5) format\n"
    "  --resolve            also name hosts by reverse lookup (cached, in the background)\n"
    "  --keep-days N        delete flows that started more than N days ago\n";

// How long a flow record waits for the record of the other direction.
constexpr std::int64_t kPairWaitMs = 2000;

struct Options : CollectorOptions {
    std::string listen = "127.0.0.1:2055";
    AdapterMap adapters;
};

[[noreturn]] void usageError(const std::string& message) {
    flowcollect::usageError("flowcollect", kUsage, message);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    CollectorCommandLine line("flowcollect", kUsage, argc, argv);
    line.parse(o, [&](const std::string& arg) {
        if (arg == "--listen") {
            o.listen = line.value();
        } else if (arg == "--adapter") {
            const std::string spec = line.value();
            if (!o.adapters.add(spec))
                line.fail("bad --adapter " + spec + " (EXPORTER[/IFINDEX]=NAME)");
        } else {
            return false;
        }
        return true;
    });
    return o;
}

// A bound UDP socket for "ADDR:PORT" or "[ADDR]:PORT".
int openSocket(const std::string& listen, std::string& bound) {
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos)
        usageError("bad --listen " + listen + " (ADDR:PORT)");
    std::string host = listen.substr(0, colon);
    const std::string port = listen.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    char* end = nullptr;
    const long portNumber = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || portNumber < 0 || portNumber > 65535)
        usageError("bad --listen " + listen + " (ADDR:PORT)");
    sockaddr_storage address{};
    socklen_t length;
    int family;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        family = v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(portNumber));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        family = v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(portNumber));
        length = sizeof *v6;
    } else {
        usageError("bad --listen " + listen + " (ADDR:PORT)");
    }
    const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        throw std::runtime_error("cannot listen on " + listen + ": " + std::strerror(errno));
    // Room for bursts while the thread decodes; past the system's limit when allowed to.
    const int buffer = 32 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const int boundPort = ntohs(family == AF_INET ? v4->sin_port : v6->sin6_port);
    bound = (family == AF_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(boundPort);
    return fd;
}

// The sender's address as text (IPv4-mapped senders as dotted IPv4) and port.
std::pair<std::string, int> senderOf(const sockaddr_storage& from) {
    char text[INET6_ADDRSTRLEN] = "";
    if (from.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&from);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return {text, ntohs(v4->sin_port)};
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&from);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        inet_ntop(AF_INET, v6->sin6_addr.s6_addr + 12, text, sizeof text);
    else
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return {text, ntohs(v6->sin6_port)};
}

// The local zone's offset at a time; asked once per hour of flow time, as
// asking the C library per record costs more than decoding it.
class ZoneOffset {
  public:
    explicit ZoneOffset(bool localTime) : localTime_(localTime) {}
    std::int64_t ms(std::int64_t utcMs) {
        if (!localTime_)
            return 0;
        const std::int64_t hour = utcMs / 3600000;
        if (hour != hour_) {
            const auto seconds = static_cast<std::time_t>(utcMs / 1000);
            std::tm local{};
            localtime_r(&seconds, &local);
            hour_ = hour;
            offset_ = static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
        }
        return offset_;
    }

  private:
    bool localTime_;
    std::int64_t hour_ = INT64_MIN;
    std::int64_t offset_ = 0;
};

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bad input is logged with its sender, at most a few lines a second.
class BadInputLog {
  public:
    void write(const std::string& line) {
        const std::int64_t second = steadyMs() / 1000;
        if (second != second_) {
            if (suppressed_ > 0)
                std::cerr << "flowcollect: " << suppressed_ << " more bad inputs not logged\n";
            second_ = second;
            lines_ = 0;
            suppressed_ = 0;
        }
        if (++lines_ <= kLinesPerSecond)
            std::cerr << "flowcollect: " << line << "\n";
        else
            ++suppressed_;
    }

  private:
    static constexpr int kLinesPerSecond = 10;
    std::int64_t second_ = -1;
    int lines_ = 0;
    std::int64_t suppressed_ = 0;
};

int run(const Options& o) {
    ControlSignals signals;  // before any thread starts
    const flowstore::HostNames hosts = loadHostNames(o);
    std::string bound;
    const int fd = openSocket(o.listen, bound);
    auto store = flowstore::openFlowStore(o.store, flowstore::OpenMode::ReadWrite);
    std::unique_ptr<HostResolver> resolver;
    if (o.resolve)
        resolver = std::make_unique<HostResolver>();
    CollectionCounts counts;
    FlowBatchWriter writer(*store, hosts, resolver.get(), counts,
                           {.keepDays = o.keepDays, .localTime = o.localTime});
    std::map<std::string, flowstore::FlowAssembler> assemblers;
    auto assemblerFor = [&](const std::string& adapter) -> flowstore::FlowAssembler& {
        auto it = assemblers.find(adapter);
        if (it == assemblers.end())
            it = assemblers
                     .try_emplace(adapter, adapter, o.timeout,
                                  [&](const flowstore::FlowRecord& r) { writer.push(r); })
                     .first;
        return it->second;
    };

    NetflowDecoder decoder;
    BadInputLog log;
    ZoneOffset zone(o.localTime);
    std::int64_t lastFlush = 0;
    std::cerr << "flowcollect: listening on " << bound << "\n";
    std::vector<std::uint8_t> buffer(65536);
    pollfd watched[] = {{fd, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    bool stop = false;
    while (!stop) {
        poll(watched, 2, 200);
        for (Control c; (c = signals.read()) != Control::None;) {
            if (c == Control::Report)
                std::cerr << "flowcollect: " << counts.format("datagrams") << "\n";
            else
                stop = true;
        }
        // Read what is there, but come back to the signals now and then.
        for (int i = 0; i < 1000; ++i) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0)
                break;
            ++counts.datagrams;
            const auto [exporter, port] = senderOf(from);
            const DecodeResult result =
                decoder.decode(exporter, buffer.data(), static_cast<std::size_t>(n));
            if (!result.error.empty()) {
                ++counts.badDatagrams;
                log.write("bad datagram from " + exporter + ":" + std::to_string(port) + ": " +
                          result.error);
                continue;
            }
            if (result.unknownTemplateSets > 0) {
                counts.unknownTemplates += result.unknownTemplateSets;
                log.write("data from " + exporter + ":" + std::to_string(port) +
                          " before its template: " + std::to_string(result.unknownTemplateSets) +
                          " set(s) dropped");
            }
            counts.records += static_cast<std::int64_t>(result.flows.size());
            const std::int64_t now = steadyMs();
            for (ExportedFlow f : result.flows) {
                const std::int64_t offset = zone.ms(f.summary.firstMs);
                f.summary.firstMs += offset;
                f.summary.lastMs += offset;
                assemblerFor(o.adapters.name(exporter, f.inputInterface))
                    .addSummary(f.summary, now);
            }
        }
        // Each pass looks at every held flow: a few times a second is enough.
        const std::int64_t now = steadyMs();
        if (now - lastFlush >= 200) {
            lastFlush = now;
            for (auto& entry : assemblers)
                entry.second.flushHeld(now - kPairWaitMs);
        }
    }
    for (auto& entry : assemblers)
        entry.second.finish();
    close(fd);
    int status = 0;
    try {
        writer.stop();
    } catch (const std::exception&) {
        status = 1;  // already reported by the writer
    }
    std::cerr << "flowcollect: " << counts.format("datagrams") << "\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << "flowcollect: " << e.what() << "\n";
        return 1;
    }
}
