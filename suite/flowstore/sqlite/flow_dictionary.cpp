/*
 * Maps adapter, host and service names to store ids and caches each answer, keyed by a byte string
 * in key_ or, for unnamed IPv4 hosts, by the bare address. On a miss, addedId inserts the row and,
 * if the insert took, records its key text for writeKeys; otherwise it reads the id already
 * stored. After a rollback, forget drops the caches so that later lookups ask the store again.
 */
#include "suite/flowstore/sqlite/flow_dictionary.h"

#include <cstring>

namespace flowstore {
namespace {

// Appends the value's 8 bytes in machine byte order, so a key's integer part has a fixed length; a
// port of 80 still takes 8 bytes.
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
template <typename Bind, typename Added>
std::int64_t FlowDictionary::idOf(Table& table, Bind bind, Added added) {
    if (const auto it = table.ids.find(key_); it != table.ids.end())
        return it->second;
    const std::int64_t id = addedId(table, bind, added);
    table.ids.emplace(key_, id);
    return id;
}

template <typename Bind, typename Added>
std::int64_t FlowDictionary::addedId(Table& table, Bind bind, Added added) {
    // Both statements are prepared together at a table's first miss, so a prepared insert implies
    // a prepared select.
    if (!table.insert) {
        table.insert.emplace(db_, table.insertSql);
        table.select.emplace(db_, table.selectSql);
    }
    bind(*table.insert);
    table.insert->step();
    table.insert->reset();
    // ON CONFLICT DO NOTHING leaves changes() at zero when the row exists, whether another writer
    // added it or forget emptied the cache; only a row added here has its key text recorded
    // through `added`.
    if (db_.changes() > 0) {
        const std::int64_t id = db_.lastInsertId();
        added(id);
        return id;
    }
    bind(*table.select);
    if (!table.select->step())
        db_.fail("a name just added to the flow store's dictionary is missing");
    const std::int64_t id = table.select->integer(0);
    table.select->reset();
    return id;
}

std::int64_t FlowDictionary::adapterId(std::string_view name) {
    // A capture's flows, and most of a collector's, are all of one adapter.
    if (lastAdapterId_ != 0 && name == lastAdapter_)
        return lastAdapterId_;
    // On a miss of the one-entry cache, the whole name is the key; adapters record no key text, so
    // `added` is empty.
    key_.assign(name);
    const std::int64_t id = idOf(
        adapters_, [&](SqliteStatement& s) { s.bind(1, name); }, [](std::int64_t) {});
    lastAdapter_.assign(name);
    lastAdapterId_ = id;
    return id;
}

std::int64_t FlowDictionary::hostId(std::int64_t address, const Ipv6Address* address6,
                                    std::string_view name) {
    const std::string_view bytes = addressBytes(address6);
    const auto bind = [&](SqliteStatement& s) {
        s.bind(1, address);
        s.bindBlob(2, bytes.data(), bytes.size());
        s.bind(3, name);
    };
    const auto added = [&](std::int64_t id) {
        hostKeys_.add(id, hostKeyText(address, bytes, name), !name.empty());
        keysAdded();
    };
    // Unnamed IPv4 hosts use the address map instead; unnamedIpv4Id binds the same three values,
    // so both paths reach one hosts row.
    if (address6 == nullptr && name.empty())
        return unnamedIpv4Id(static_cast<std::uint32_t>(address));
    // The key is 8 address bytes, then 16 IPv6 bytes or none, a zero byte, then the name; every
    // IPv6 host has the address kNotIpv4, so its bytes tell it apart.
    key_.clear();
    appendInteger(key_, address);
    key_.append(bytes);
    key_.push_back('\0');
    key_.append(name);
    return idOf(hosts_, bind, added);
}

std::int64_t FlowDictionary::unnamedIpv4Id(std::uint32_t address) {
    // operator[] adds a zero for a new address, so zero means not yet known; the reference
    // receives the id once addedId returns.
    std::int64_t& id = unnamedIpv4_[address];
    if (id != 0)
        return id;
    const std::string_view noName = "";  // not NULL, which the column refuses
    id = addedId(
        hosts_,
        [&](SqliteStatement& s) {
            s.bind(1, std::int64_t{address});
            s.bindBlob(2, "", 0);
            s.bind(3, noName);
        },
        [&](std::int64_t added) {
            hostKeys_.add(added, hostKeyText(address, addressBytes(nullptr), noName), false);
            keysAdded();
        });
    return id;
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
    return idOf(
        services_,
        [&](SqliteStatement& s) {
            s.bind(1, std::int64_t{port});
            s.bind(2, name);
        },
        [&](std::int64_t id) {
            serviceKeys_.add(id, serviceKeyText(port, name), !name.empty());
            keysAdded();
        });
}

// A long import's new keys go out now and then, so that their memory stays bounded.
void FlowDictionary::keysAdded() {
    if (++keysPending_ >= 65536)
        writeKeys();
}

void FlowDictionary::writeKeys() {
    hostKeys_.write();
    serviceKeys_.write();
    keysPending_ = 0;
}

// Prepared statements stay; every cache of ids goes, including the address map and the adapter
// shortcut, which a zero id disables.
void FlowDictionary::forget() {
    adapters_.ids.clear();
    lastAdapterId_ = 0;
    hosts_.ids.clear();
    unnamedIpv4_.clear();
    services_.ids.clear();
    hostKeys_.forget();
    serviceKeys_.forget();
    keysPending_ = 0;
}

}  // namespace flowstore
