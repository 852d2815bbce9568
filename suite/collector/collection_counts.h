// What a collecting program received, stored and dropped, counted across its
// threads and reported on SIGUSR1 and at exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace flowcollect {

struct CollectionCounts {
    std::atomic<std::int64_t> datagrams{0};  // collector: datagrams; capture: packets
    std::atomic<std::int64_t> records{0};    // flow records in them (capture: IP packets)
    std::atomic<std::int64_t> stored{0};     // flows committed to the store
    std::atomic<std::int64_t> badDatagrams{0};
    std::atomic<std::int64_t> unknownTemplates{0};  // data sets without a known template
    std::atomic<std::int64_t> queueFull{0};         // flows dropped: the store fell behind
    std::atomic<std::int64_t> expired{0};           // flows deleted by the retention

    std::string format(const char* unit) const {
        return std::to_string(datagrams.load()) + " " + unit + ", " +
               std::to_string(records.load()) + " flow records received, " +
               std::to_string(stored.load()) +
               " flows stored; dropped: " + std::to_string(badDatagrams.load()) +
               " bad datagram, " + std::to_string(unknownTemplates.load()) + " unknown template, " +
               std::to_string(queueFull.load()) + " queue full; " + std::to_string(expired.load()) +
               " old flows deleted";
    }
};

}  // namespace flowcollect
