// What a collecting program received, stored and lost, counted across its threads: every
// kind of loss apart, so that none is silent. Printed on SIGUSR1, once a minute and at exit,
// and written for monitoring in the Prometheus text format.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace flowcollect {

struct CollectionCounts {
    std::atomic<std::int64_t> datagrams{0};  // collector: datagrams; capture: packets
    std::atomic<std::int64_t> records{0};    // flow records in them (capture: IP packets)
    std::atomic<std::int64_t> stored{0};     // flows committed to the store

    // Datagrams (capture: packets) dropped whole.
    std::atomic<std::int64_t> badDatagrams{0};  // refused by the decoder
    std::atomic<std::int64_t> unlisted{0};      // from a sender not in the --exporter list
    std::atomic<std::int64_t> kernelDrops{0};   // the socket's or the capture's buffer was full

    // Records refused, by reason.
    std::atomic<std::int64_t> unknownTemplates{0};  // data sets without a known template
    std::atomic<std::int64_t> badCounts{0};         // more packets or bytes than a flow carries
    std::atomic<std::int64_t> badTimes{0};          // outside the window around this clock

    // What the exporters' sequence numbers say went missing on the way.
    std::atomic<std::int64_t> missingRecords{0};    // NetFlow v5, IPFIX
    std::atomic<std::int64_t> missingDatagrams{0};  // NetFlow v9

    // Flows.
    std::atomic<std::int64_t> queueFull{0};      // dropped: more held than the memory allows
    std::atomic<std::int64_t> notStored{0};      // neither stored nor journaled at the end
    std::atomic<std::int64_t> storeFailures{0};  // store writes that failed (and were retried)
    std::atomic<std::int64_t> journaled{0};      // written to the journal while the store was out
    std::atomic<std::int64_t> otherAdapter{0};   // records past an exporter's adapters, kept
    std::atomic<std::int64_t> endedEarly{0};     // handed on before their time, to make room
    std::atomic<std::int64_t> expired{0};        // deleted by the retention

    // One line for the log. The collector's counts datagrams and records; the capture's
    // (`capture`) packets and IP packets, without the collector's kinds of loss.
    std::string format(bool capture = false) const;

    // The counts as Prometheus metrics, named flowtally_<program>_..., each with HELP and
    // TYPE lines.
    std::string prometheus(const std::string& program, bool capture = false) const;
};

}  // namespace flowcollect
