/*
 * Names flows' hosts from a cache shared under one mutex, while a single worker thread started in
 * the constructor resolves queued addresses with getnameinfo. nameHosts only reads the cache and
 * queues misses. run takes one address at a time, resolves it with the lock released, then stores
 * the name, or "" when there is none. When the cache is full, the entry added longest ago is
 * dropped first. queued_ keeps an address from being queued twice while it waits or is being
 * resolved.
 */
#include "suite/collector/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include "suite/flow/ipv6_address.h"

namespace flowcollect {
namespace {

// An IPv4-mapped address is ten zero bytes, then 0xff 0xff, then the four IPv4 bytes.
bool isMapped(const flowstore::Ipv6Address& a) {
    for (int i = 0; i < 10; ++i)
        if (a[i] != 0)
            return false;
    return a[10] == 0xff && a[11] == 0xff;
}

// The system resolver's name for the address, or "" when it has none.
std::string lookUp(const flowstore::Ipv6Address& a) {
    char host[NI_MAXHOST] = "";
    int rc;
    // Mapped addresses are resolved as plain IPv4 from their last four bytes, so the lookup uses
    // the real IPv4 address.
    if (isMapped(a)) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        std::memcpy(&sin.sin_addr, a.data() + 12, 4);
        // NI_NAMEREQD makes an address with no name an error rather than a numeric string, so it
        // yields "" and is cached as unnamed.
        rc = getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr,
                         0, NI_NAMEREQD);
    } else {
        sockaddr_in6 sin6{};
        sin6.sin6_family = AF_INET6;
        std::memcpy(&sin6.sin6_addr, a.data(), 16);
        rc = getnameinfo(reinterpret_cast<sockaddr*>(&sin6), sizeof sin6, host, sizeof host,
                         nullptr, 0, NI_NAMEREQD);
    }
    return rc == 0 ? host : "";
}

}  // namespace

HostResolver::HostResolver(std::size_t cacheSize, std::size_t queueSize)
    : cacheSize_(cacheSize), queueSize_(queueSize), thread_([this] { run(); }) {}

// stopping_ is set under the lock so that run's wait predicate cannot miss it; join then waits out
// any lookup in progress.
HostResolver::~HostResolver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void HostResolver::nameHosts(flowstore::FlowRecord& flow) {
    std::lock_guard lock(mutex_);
    name(flow.sourceHost,
         flow.ipv6 ? flow.sourceAddress6 : flowstore::mappedIpv4(flow.sourceAddress));
    name(flow.destinationHost,
         flow.ipv6 ? flow.destinationAddress6 : flowstore::mappedIpv4(flow.destinationAddress));
}

// A cached "" is copied too and leaves the host empty. A miss is queued only while the queue has
// room and the address is not already waiting.
void HostResolver::name(std::string& host, const Key& address) {
    if (!host.empty())
        return;
    if (const auto it = cache_.find(address); it != cache_.end()) {
        host = it->second.first;
        return;
    }
    if (queue_.size() < queueSize_ && queued_.emplace(address, true).second) {
        queue_.push_back(address);
        wake_.notify_one();
    }
}

void HostResolver::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const Key address = queue_.front();
        queue_.pop_front();
        // The lock is dropped for the blocking lookup so that nameHosts never waits on it.
        lock.unlock();
        const std::string name = lookUp(address);
        lock.lock();
        queued_.erase(address);
        // Eviction follows insertion order in age_; a hit in name does not move an entry.
        if (cache_.size() >= cacheSize_ && !age_.empty()) {
            cache_.erase(age_.front());
            age_.pop_front();
        }
        age_.push_back(address);
        cache_[address] = {name, std::prev(age_.end())};
    }
}

}  // namespace flowcollect
