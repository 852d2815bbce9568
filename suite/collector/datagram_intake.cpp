#include "suite/collector/datagram_intake.h"

#include <algorithm>

namespace flowcollect {
namespace {

// Idle exporters, domains and templates are looked for this often.
constexpr std::int64_t kSweepMs = 60000;
// Flows whose times tell where the half waiting longest ends.
constexpr std::size_t kCutSample = 8192;

std::string domainName(int version, std::uint32_t domainId) {
    const char* protocol = version == 5   ? "NetFlow v5 engine "
                           : version == 9 ? "NetFlow v9 domain "
                                          : "IPFIX domain ";
    return protocol + std::to_string(domainId);
}

}  // namespace

DatagramIntake::DatagramIntake(const AdapterMap& adapters, const ExporterAllowList& allowed,
                               IntakeOptions options, IntakeLimits limits,
                               DecoderLimits decoderLimits, CollectionCounts& counts,
                               RateLimitedLog& log, Sink sink)
    : adapters_(adapters),
      allowed_(allowed),
      options_(options),
      limits_(limits),
      counts_(counts),
      log_(log),
      decoder_(decoderLimits),
      out_(std::move(sink)),
      zone_(options.localTime) {}

void DatagramIntake::take(const Sender& from, const std::uint8_t* data, std::size_t size,
                          std::int64_t wallMs, std::int64_t steadyMs) {
    ++counts_.datagrams;
    if (!allowed_.allows(from.bytes)) {
        ++counts_.unlisted;
        log_.write(
            "datagram from " + senderText(from) + " refused: not a listed exporter (--exporter)",
            steadyMs);
        return;
    }
    decoder_.decode(from.address, data, size, wallMs, result_);
    if (!result_.error.empty()) {
        ++counts_.badDatagrams;
        log_.write("bad datagram from " + senderText(from) + ": " + result_.error, steadyMs);
        return;
    }
    if (result_.unknownTemplateSets + result_.refusedCounts + result_.refusedTimes +
            result_.missingRecords + result_.missingDatagrams >
        0)
        logRefusals(from, steadyMs);
    counts_.records += static_cast<std::int64_t>(result_.flows.size()) + result_.refusedCounts +
                       result_.refusedTimes;
    if (result_.flows.empty())
        return;
    Exporter& exporter = exporterFor(from.address, wallMs);
    const std::size_t before = openFlowsOf(exporter);
    const std::int64_t handOns = handOns_;
    for (ExportedFlow& f : result_.flows) {
        const std::int64_t offset = zone_.ms(f.summary.firstMs);
        f.summary.firstMs += offset;
        f.summary.lastMs += offset;
    }
    // Each run of records of one interface (most datagrams are one run) to its pairing at once.
    const std::vector<ExportedFlow>& flows = result_.flows;
    for (std::size_t begin = 0, end = 0; begin < flows.size(); begin = end) {
        const std::uint32_t interfaceIndex = flows[begin].inputInterface;
        for (end = begin + 1; end < flows.size() && flows[end].inputInterface == interfaceIndex;)
            ++end;
        pairingFor(from.address, exporter, interfaceIndex, end - begin)
            .add(flows.data() + begin, end - begin, steadyMs, out_);
    }
    if (handOns == handOns_)
        openFlows_ += openFlowsOf(exporter) - before;
    else
        openFlows_ = openFlowsOf(exporter);  // every other exporter's went on
    if (openFlows_ > limits_.openFlows)
        handOnLongestWaiting();
}

std::size_t DatagramIntake::openFlowsOf(const Exporter& exporter) {
    std::size_t open = 0;
    for (const auto& [key, pairing] : exporter.pairings)
        open += pairing.waiting();
    return open;
}

std::string DatagramIntake::senderText(const Sender& from) {
    return from.address + ":" + std::to_string(from.port);
}

void DatagramIntake::logRefusals(const Sender& from, std::int64_t steadyMs) {
    const DecodeResult& r = result_;
    const std::string sender = senderText(from);
    if (r.unknownTemplateSets > 0) {
        counts_.unknownTemplates += r.unknownTemplateSets;
        log_.write("data from " + sender + " before its template: " +
                       std::to_string(r.unknownTemplateSets) + " set(s) dropped",
                   steadyMs);
    }
    if (r.refusedCounts + r.refusedTimes > 0) {
        counts_.badCounts += r.refusedCounts;
        counts_.badTimes += r.refusedTimes;
        log_.write("from " + sender + " (" + domainName(r.version, r.domainId) +
                       "): " + std::to_string(r.refusedCounts + r.refusedTimes) +
                       " record(s) refused: " + r.refusal,
                   steadyMs);
    }
    if (r.missingRecords + r.missingDatagrams > 0) {
        counts_.missingRecords += r.missingRecords;
        counts_.missingDatagrams += r.missingDatagrams;
        log_.write(
            "from " + sender + " (" + domainName(r.version, r.domainId) +
                "): the sequence number shows " +
                (r.missingRecords > 0 ? std::to_string(r.missingRecords) + " record(s)"
                                      : std::to_string(r.missingDatagrams) + " datagram(s)") +
                " missing",
            steadyMs);
    }
}

DatagramIntake::Exporter& DatagramIntake::exporterFor(const std::string& address,
                                                      std::int64_t wallMs) {
    auto it = exporters_.find(address);
    if (it == exporters_.end()) {
        if (exporters_.size() >= limits_.exporters) {
            const auto oldest = std::min_element(
                exporters_.begin(), exporters_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastHeardMs < b.second.lastHeardMs;
                });
            forget(oldest->second);
            exporters_.erase(oldest);
        }
        it = exporters_.try_emplace(address).first;
    }
    it->second.lastHeardMs = wallMs;
    return it->second;
}

FlowPairing& DatagramIntake::pairingFor(const std::string& address, Exporter& exporter,
                                        std::uint32_t interfaceIndex, std::size_t records) {
    if (const auto it = exporter.pairings.find(interfaceIndex); it != exporter.pairings.end())
        return it->second;
    AdapterKey key = interfaceIndex;
    auto& known = exporter.interfaces;
    const auto at = std::lower_bound(known.begin(), known.end(), interfaceIndex);
    if (at == known.end() || *at != interfaceIndex) {
        if (known.size() < limits_.adaptersPerExporter)
            known.insert(at, interfaceIndex);
        else
            key = kOtherAdapter;
    }
    if (key == kOtherAdapter)
        counts_.otherAdapter += static_cast<std::int64_t>(records);
    if (const auto it = exporter.pairings.find(key); it != exporter.pairings.end())
        return it->second;
    if (activeAdapters_ >= limits_.activeAdapters)
        handOnAll();
    const std::string name =
        key == kOtherAdapter ? address + "/other" : adapters_.name(address, interfaceIndex);
    ++activeAdapters_;
    return exporter.pairings.try_emplace(key, name, options_.timeoutSeconds).first->second;
}

void DatagramIntake::recountOpenFlows() {
    openFlows_ = 0;
    for (const auto& [address, exporter] : exporters_)
        openFlows_ += openFlowsOf(exporter);
}

// Past the adapters' limit every held flow goes on at once: pairs still to come are stored
// as two flows, but nothing is lost and the memory is back.
void DatagramIntake::handOnAll() {
    ++handOns_;
    recountOpenFlows();
    counts_.endedEarly += static_cast<std::int64_t>(openFlows_);
    for (auto& [address, exporter] : exporters_)
        forget(exporter);
    openFlows_ = 0;
}

// Past the open flows' limit the half that waited longest goes on: at a rate that reaches the
// limit they were the next to go anyway. Each cut walks every open flow and places those left
// anew, so half at a time costs about half of what a quarter did for each flow handed on, while
// the other half still waits for its other direction. Where the half ends is found from a
// sample of at most about kCutSample flows (the pairings hold their flows in about the order
// they came): reading when each flow came was a walk of its own. The adapters stay, with their
// tables' room.
void DatagramIntake::handOnLongestWaiting() {
    const std::size_t every = std::max<std::size_t>(1, openFlows_ / kCutSample);
    receivedTimes_.clear();
    for (const auto& [address, exporter] : exporters_)
        for (const auto& [key, pairing] : exporter.pairings)
            pairing.receivedTimes(receivedTimes_, every);
    if (receivedTimes_.empty())
        return;
    const auto half =
        receivedTimes_.begin() + static_cast<std::ptrdiff_t>((receivedTimes_.size() - 1) / 2);
    std::nth_element(receivedTimes_.begin(), half, receivedTimes_.end());
    const std::int64_t cut = *half;  // a steady clock's milliseconds: cut + 1 cannot overflow
    for (auto& [address, exporter] : exporters_)
        for (auto& [key, pairing] : exporter.pairings)
            pairing.handOnWaiting(cut + 1, out_);
    const std::size_t before = openFlows_;
    recountOpenFlows();
    counts_.endedEarly += static_cast<std::int64_t>(before - openFlows_);
}

void DatagramIntake::forget(Exporter& exporter) {
    for (auto& [key, pairing] : exporter.pairings)
        pairing.finish(out_);
    activeAdapters_ -= exporter.pairings.size();
    exporter.pairings.clear();
    exporter.emptied.clear();
}

void DatagramIntake::flush(std::int64_t wallMs, std::int64_t steadyMs) {
    for (auto& [address, exporter] : exporters_) {
        for (auto it = exporter.pairings.begin(); it != exporter.pairings.end();) {
            it->second.handOnWaiting(steadyMs - options_.pairWaitMs, out_);
            if (it->second.waiting() > 0) {
                exporter.emptied.erase(it->first);
                ++it;
            } else if (exporter.emptied.insert(it->first).second) {
                ++it;
            } else {
                exporter.emptied.erase(it->first);
                it = exporter.pairings.erase(it);
                --activeAdapters_;
            }
        }
    }
    recountOpenFlows();
    out_.flush();
    if (steadyMs - lastSweepMs_ < kSweepMs)
        return;
    lastSweepMs_ = steadyMs;
    decoder_.expire(wallMs);
    std::erase_if(exporters_, [&](const auto& entry) {
        return entry.second.pairings.empty() && entry.second.lastHeardMs < wallMs - limits_.idleMs;
    });
}

void DatagramIntake::finish() {
    for (auto& [address, exporter] : exporters_)
        forget(exporter);
    openFlows_ = 0;
    out_.flush();
}

}  // namespace flowcollect
