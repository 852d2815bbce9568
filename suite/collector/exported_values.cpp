/*
 * Decides whether one exported record is kept: admitFlow scales its packet and byte counts by the
 * sampling rate through scaledCount, which caps them, then checks firstMs and lastMs against the
 * record window. A refused record only raises a counter in the DecodeResult, and the result keeps
 * one reason for the log, that of the first refusal; an accepted record is appended to
 * result.flows.
 */
#include "suite/collector/exported_values.h"

#include "suite/flow/stamp.h"

namespace flowcollect {
namespace {

// A time of a record for the log: readable where it is a date at all.
std::string describeMs(std::int64_t ms) {
    constexpr std::int64_t kYear10000 = 253402300800000;
    // Outside this range the time is written as raw milliseconds rather than cut into date parts.
    if (ms < 0 || ms >= kYear10000)
        return std::to_string(ms) + " ms after 1970";
    const std::string s = flowstore::formatStamp(ms / 1000);
    return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) +
           ":" + s.substr(10, 2) + ":" + s.substr(12, 2) + " UTC";
}

// Why a record's times are refused; empty when they are not.
std::string timeRefusal(const FlowSummary& s, const RecordWindow& w) {
    // firstMs is checked before lastMs, and the first failing test gives the reason.
    for (const std::int64_t ms : {s.firstMs, s.lastMs}) {
        if (ms > w.nowMs + kMaxAheadMs)
            return "a record at " + describeMs(ms) + " is more than a day ahead of this clock";
        if (ms < w.nowMs - kMaxBehindMs)
            return "a record at " + describeMs(ms) + " is more than a year behind this clock";
        // A negative bootMs skips the boot check.
        if (w.bootMs >= 0 && ms < w.bootMs)
            return "a record at " + describeMs(ms) + " is before the exporter's boot at " +
                   describeMs(w.bootMs);
    }
    return {};
}

}  // namespace

void admitFlow(ExportedFlow flow, std::uint64_t packets, std::uint64_t bytes, std::int64_t rate,
               const RecordWindow& window, DecodeResult& result) {
    const auto scaledPackets = scaledCount(packets, rate, flowstore::kMaxFlowPackets);
    const auto scaledBytes = scaledCount(bytes, rate, flowstore::kMaxFlowBytes);
    if (!scaledPackets || !scaledBytes) {
        // The post-increment keeps the text only for the first refused count, and only if no
        // earlier refusal filled it.
        if (result.refusedCounts++ == 0 && result.refusal.empty())
            result.refusal = "a record of " + std::to_string(packets) + " packets and " +
                             std::to_string(bytes) + " bytes, sampled 1 in " +
                             std::to_string(rate) + ", is past any real flow";
        return;
    }
    flow.summary.packets = *scaledPackets;
    flow.summary.bytes = *scaledBytes;
    // Counts are checked first, so a record failing both tests is counted only under
    // refusedCounts.
    if (std::string why = timeRefusal(flow.summary, window); !why.empty()) {
        if (result.refusedTimes++ == 0 && result.refusal.empty())
            result.refusal = std::move(why);
        return;
    }
    result.flows.push_back(flow);
}

}  // namespace flowcollect
