// Optional reverse lookup of host names that never holds up collection: a
// lookup only reads a bounded cache; addresses not in it are queued (a
// bounded queue; more are left unnamed) for a thread that asks the system
// resolver, so a flow is named once its address has been looked up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "suite/flow/flow_record.h"

namespace flowcollect {

class HostResolver {
  public:
    explicit HostResolver(std::size_t cacheSize = 10000, std::size_t queueSize = 1000);
    ~HostResolver();
    HostResolver(const HostResolver&) = delete;
    HostResolver& operator=(const HostResolver&) = delete;

    // Fills empty host names from the cache; queues the addresses it misses.
    void nameHosts(flowstore::FlowRecord& flow);

  private:
    // Addresses as 16 bytes, IPv4 mapped.
    using Key = flowstore::Ipv6Address;
    void name(std::string& host, const Key& address);
    void run();

    std::size_t cacheSize_, queueSize_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::pair<std::string, std::list<Key>::iterator>> cache_;  // "" when unknown
    std::list<Key> age_;  // least recently added first
    std::deque<Key> queue_;
    std::map<Key, bool> queued_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace flowcollect
