#include "suite/flowstore/sqlite/flow_dictionary.h"

#include <cstring>

namespace flowstore {
namespace {

void appendInteger(std::string& key, std::int64_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof bytes);
}

std::string_view addressBytes(const Ipv6Address* address6) {
    if (address6 == nullptr)
        return {"", 0};  // an empty blob, not NULL: NULLs would never match in the lookup
    return {reinterpret_cast<const char*>(address6->data()), address6->size()};
}

}  // namespace

// The key_ holds the entry's columns; a miss adds the entry unless another writer already
// did, then reads its id.
template <typename Bind>
std::int64_t FlowDictionary::idOf(absl::flat_hash_map<std::string, std::int64_t>& cache,
                                  const char* insertSql, const char* selectSql, Bind bind) {
    if (const auto it = cache.find(key_); it != cache.end())
        return it->second;
    SqliteStatement insert(db_, insertSql);
    bind(insert);
    insert.step();
    SqliteStatement select(db_, selectSql);
    bind(select);
    if (!select.step())
        db_.fail("a name just added to the flow store's dictionary is missing");
    const std::int64_t id = select.integer(0);
    cache.emplace(key_, id);
    return id;
}

std::int64_t FlowDictionary::adapterId(std::string_view name) {
    key_.assign(name);
    return idOf(adapters_, "INSERT INTO adapters (name) VALUES (?) ON CONFLICT DO NOTHING",
                "SELECT id FROM adapters WHERE name = ?",
                [&](SqliteStatement& s) { s.bind(1, name); });
}

std::int64_t FlowDictionary::hostId(std::int64_t address, const Ipv6Address* address6,
                                    std::string_view name) {
    const std::string_view bytes = addressBytes(address6);
    key_.clear();
    appendInteger(key_, address);
    key_.append(bytes);
    key_.push_back('\0');
    key_.append(name);
    return idOf(
        hosts_, "INSERT INTO hosts (addr, addr6, name) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
        "SELECT id FROM hosts WHERE addr = ? AND addr6 = ? AND name = ?", [&](SqliteStatement& s) {
            s.bind(1, address);
            s.bindBlob(2, bytes.data(), bytes.size());
            s.bind(3, name);
        });
}

std::int64_t FlowDictionary::sourceId(const FlowRecord& r) {
    return r.ipv6 ? hostId(kNotIpv4, &r.sourceAddress6, r.sourceHost)
                  : hostId(r.sourceAddress, nullptr, r.sourceHost);
}

std::int64_t FlowDictionary::destinationId(const FlowRecord& r) {
    return r.ipv6 ? hostId(kNotIpv4, &r.destinationAddress6, r.destinationHost)
                  : hostId(r.destinationAddress, nullptr, r.destinationHost);
}

std::int64_t FlowDictionary::serviceId(int port, std::string_view name) {
    key_.clear();
    appendInteger(key_, port);
    key_.append(name);
    return idOf(services_, "INSERT INTO services (port, name) VALUES (?, ?) ON CONFLICT DO NOTHING",
                "SELECT id FROM services WHERE port = ? AND name = ?", [&](SqliteStatement& s) {
                    s.bind(1, std::int64_t{port});
                    s.bind(2, name);
                });
}

void FlowDictionary::forget() {
    adapters_.clear();
    hosts_.clear();
    services_.clear();
}

}  // namespace flowstore
