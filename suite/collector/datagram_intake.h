// Everything the collector does with a received datagram: checks its sender against the
// allow-list, decodes it (netflow_decoder.h), counts and logs what was refused or went missing,
// names each record's adapter and hands it, in the store's clock, to that adapter's pairing of
// directions (flow_pairing.h), whose flows go to the sink in batches once their other direction
// has come or the pairing wait is over.
//
// What it keeps is bounded whatever the senders do: exporters (the one heard from least
// recently makes room for a new one), adapters per exporter (records of further interfaces
// share the adapter EXPORTER/other), adapters with open flows (past it, every held flow is
// handed on at once) and open flows in all (past it, the half that waited longest), and idle
// exporters are forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "suite/collector/adapter_map.h"
#include "suite/collector/collection_counts.h"
#include "suite/collector/exporter_allow_list.h"
#include "suite/collector/flow_pairing.h"
#include "suite/collector/netflow_decoder.h"
#include "suite/collector/rate_limited_log.h"
#include "suite/collector/zone_offset.h"

namespace flowcollect {

// Who sent a datagram.
struct Sender {
    std::string address;  // as text; IPv4 and IPv4-mapped senders dotted
    int port = 0;
    flowstore::Ipv6Address bytes{};  // IPv4 mapped
};

struct IntakeLimits {
    std::size_t exporters = 1024;
    std::size_t adaptersPerExporter = 1024;  // interfaces named apart
    std::size_t activeAdapters = 4096;       // adapters with open flows, all exporters
    std::size_t openFlows = 262144;          // all exporters
    std::int64_t idleMs = 3600000;           // an exporter unheard of this long is forgotten
};

struct IntakeOptions {
    std::int64_t timeoutSeconds = 60;  // records of a conversation this far apart are one flow
    bool localTime = true;             // the store's clock
    std::int64_t pairWaitMs = 2000;    // how long a record waits for its other direction
};

class DatagramIntake {
  public:
    using Sink = FlowBatchOut::Sink;

    DatagramIntake(const AdapterMap& adapters, const ExporterAllowList& allowed,
                   IntakeOptions options, IntakeLimits limits, DecoderLimits decoderLimits,
                   CollectionCounts& counts, RateLimitedLog& log, Sink sink);

    // One datagram. `wallMs` is the collector's clock (UTC milliseconds), `steadyMs` a clock
    // that never jumps.
    void take(const Sender& from, const std::uint8_t* data, std::size_t size, std::int64_t wallMs,
              std::int64_t steadyMs);

    // Hands on the flows whose pairing wait is over (with what else waits in the batch) and
    // forgets idle state: a few times a second.
    void flush(std::int64_t wallMs, std::int64_t steadyMs);

    // Hands on every open flow.
    void finish();

    const NetflowDecoder& decoder() const { return decoder_; }
    std::size_t openFlows() const { return openFlows_; }
    std::size_t exporters() const { return exporters_.size(); }
    std::size_t activeAdapters() const { return activeAdapters_; }

  private:
    // An exporter's interface index, or kOtherAdapter past its adapters.
    using AdapterKey = std::uint64_t;
    static constexpr AdapterKey kOtherAdapter = AdapterKey{1} << 32;

    struct Exporter {
        std::vector<std::uint32_t> interfaces;                 // named apart so far, sorted
        std::unordered_map<AdapterKey, FlowPairing> pairings;  // with open flows
        // Pairings without open flows at the last flush: gone at the next if still so, so that
        // one emptied at once past the limit keeps its table's room while busy.
        std::unordered_set<AdapterKey> emptied;
        std::int64_t lastHeardMs = 0;
    };

    Exporter& exporterFor(const std::string& address, std::int64_t wallMs);
    // The pairing of an interface, for `records` records of it (counted past the adapters).
    FlowPairing& pairingFor(const std::string& address, Exporter& exporter,
                            std::uint32_t interfaceIndex, std::size_t records);
    void logRefusals(const Sender& from, std::int64_t steadyMs);
    static std::string senderText(const Sender& from);
    void handOnAll();
    void handOnLongestWaiting();
    void forget(Exporter& exporter);
    void recountOpenFlows();
    static std::size_t openFlowsOf(const Exporter& exporter);

    const AdapterMap& adapters_;
    const ExporterAllowList& allowed_;
    IntakeOptions options_;
    IntakeLimits limits_;
    CollectionCounts& counts_;
    RateLimitedLog& log_;
    NetflowDecoder decoder_;
    DecodeResult result_;  // reused from datagram to datagram
    FlowBatchOut out_;     // flows handed on, not given to the sink yet
    ZoneOffset zone_;
    std::unordered_map<std::string, Exporter> exporters_;
    std::size_t activeAdapters_ = 0;
    std::size_t openFlows_ = 0;
    std::int64_t handOns_ = 0;
    std::vector<std::int64_t> receivedTimes_;  // reused by handOnLongestWaiting
    std::int64_t lastSweepMs_ = 0;
};

}  // namespace flowcollect
