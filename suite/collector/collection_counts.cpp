/*
 * Renders the shared atomic counters in two ways: as one log line and as Prometheus text. A bool
 * picks capture or collector wording and leaves out the kinds of loss that only the collector
 * counts. Each counter is loaded on its own, so while other threads keep adding, the figures are
 * not one snapshot across counters.
 */
#include "suite/collector/collection_counts.h"

namespace flowcollect {
namespace {

std::string n(const std::atomic<std::int64_t>& value) {
    return std::to_string(value.load());
}

}  // namespace

// Sections run in this order: received, stored, dropped, sequence gaps, then store and retention
// counts. A capture line begins "10 packets, 8 IP packets received, 8 flows stored; dropped: 0 by
// the kernel, ".
std::string CollectionCounts::format(bool capture) const {
    std::string line;
    if (capture)
        line = n(datagrams) + " packets, " + n(records) + " IP packets received, ";
    else
        line = n(datagrams) + " datagrams, " + n(records) + " flow records received, ";
    line += n(stored) + " flows stored; dropped: ";
    if (capture) {
        line += n(kernelDrops) + " by the kernel, ";
    } else {
        // Here kernelDrops is worded as the socket buffer; in capture mode above it is the
        // kernel's drops.
        line += n(badDatagrams) + " bad datagram, " + n(unlisted) + " unlisted exporter, " +
                n(kernelDrops) + " socket buffer full, " + n(unknownTemplates) +
                " unknown template, " + n(badCounts) + " bad count, " + n(badTimes) + " bad time, ";
    }
    line += n(queueFull) + " queue full, " + n(notStored) + " not stored; ";
    // Sequence gaps are reported only for the collector's exporters.
    if (!capture)
        line += "missing by sequence: " + n(missingRecords) + " records, " + n(missingDatagrams) +
                " datagrams; ";
    line += n(storeFailures) + " failed store writes, " + n(journaled) + " flows journaled; " +
            n(expired) + " old flows deleted";
    return line;
}

std::string CollectionCounts::prometheus(const std::string& program, bool capture) const {
    const std::string prefix = "flowtally_" + program + "_";
    std::string text;
    // family writes a metric's HELP and TYPE lines; sample writes one value line, adding braces
    // only when labels are given; single does both for an unlabelled counter.
    auto family = [&](const std::string& name, const char* help) {
        text += "# HELP " + prefix + name + " " + help + "\n";
        text += "# TYPE " + prefix + name + " counter\n";
    };
    auto sample = [&](const std::string& name, const std::string& labels,
                      const std::atomic<std::int64_t>& value) {
        // Program "collect" with 42 records gives "flowtally_collect_records_total 42".
        text += prefix + name + (labels.empty() ? "" : "{" + labels + "}") + " " + n(value) + "\n";
    };
    auto single = [&](const std::string& name, const char* help,
                      const std::atomic<std::int64_t>& value) {
        family(name, help);
        sample(name, "", value);
    };
    if (capture) {
        single("packets_total", "Packets captured.", datagrams);
        single("ip_packets_total", "IPv4 and IPv6 packets among them.", records);
        single("kernel_dropped_packets_total", "Packets the kernel dropped (pcap_stats).",
               kernelDrops);
    } else {
        single("datagrams_total", "Datagrams received.", datagrams);
        single("records_total", "Flow records decoded.", records);
        // A labelled family's HELP and TYPE come once and are followed directly by all its
        // samples, which keeps each family's lines together.
        family("dropped_datagrams_total", "Datagrams dropped whole, by reason.");
        sample("dropped_datagrams_total", "reason=\"malformed\"", badDatagrams);
        sample("dropped_datagrams_total", "reason=\"unlisted_exporter\"", unlisted);
        sample("dropped_datagrams_total", "reason=\"socket_buffer_full\"", kernelDrops);
        single("unknown_template_sets_total", "Data sets dropped for want of their template.",
               unknownTemplates);
        family("refused_records_total", "Flow records refused, by reason.");
        sample("refused_records_total", "reason=\"count\"", badCounts);
        sample("refused_records_total", "reason=\"time\"", badTimes);
        family("sequence_missing_total",
               "What the exporters' sequence numbers say went missing, by unit.");
        sample("sequence_missing_total", "unit=\"records\"", missingRecords);
        sample("sequence_missing_total", "unit=\"datagrams\"", missingDatagrams);
        single("other_adapter_records_total",
               "Records of interfaces past an exporter's adapters, stored as EXPORTER/other.",
               otherAdapter);
    }
    // These flow counts follow either branch, so both programs report them.
    single("flows_stored_total", "Flows committed to the store.", stored);
    family("dropped_flows_total", "Flows lost, by reason.");
    sample("dropped_flows_total", "reason=\"queue_full\"", queueFull);
    sample("dropped_flows_total", "reason=\"not_stored\"", notStored);
    single("store_failures_total", "Store writes that failed and were retried.", storeFailures);
    single("journaled_flows_total", "Flows written to the journal while the store was out.",
           journaled);
    single("flows_ended_early_total", "Flows handed on early to stay within memory.", endedEarly);
    single("expired_flows_total", "Flows deleted by the retention.", expired);
    return text;
}

}  // namespace flowcollect
