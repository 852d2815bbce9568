#include "suite/flowcollect/datagram_loop.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "suite/collector/collection_counts.h"
#include "suite/collector/control_signals.h"
#include "suite/collector/flow_batch_writer.h"
#include "suite/collector/host_resolver.h"
#include "suite/collector/netflow_decoder.h"
#include "suite/flow/host_names.h"
#include "suite/flowassembly/flow_assembler.h"
#include "suite/flowstore/flow_store.h"

namespace flowcollect {
namespace {

// How long a flow record waits for the record of the other direction.
constexpr std::int64_t kPairWaitMs = 2000;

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

}  // namespace

int collect(const CollectOptions& o) {
    ControlSignals signals;  // before any thread starts
    const flowstore::HostNames hosts = loadHostNames(o);
    const UdpSocket socket(o.listen);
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
    std::cerr << "flowcollect: listening on " << socket.bound() << "\n";
    std::vector<std::uint8_t> buffer(65536);
    pollfd watched[] = {{socket.fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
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
            const ssize_t n = recvfrom(socket.fd(), buffer.data(), buffer.size(), 0,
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
    int status = 0;
    try {
        writer.stop();
    } catch (const std::exception&) {
        status = 1;  // already reported by the writer
    }
    std::cerr << "flowcollect: " << counts.format("datagrams") << "\n";
    return status;
}

}  // namespace flowcollect
