// The key texts of a dictionary's entries (a host's name, else its address as text; a
// service's name, else its port), kept a second time in blocks of 1024 ids, one blob each. A
// report reads the keys of the ids it counted from a few blobs instead of stepping through
// every row of the dictionary: an Internet link's day has hundreds of thousands of hosts. The
// writers' dictionary adds each new entry's key as it adds the entry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suite/flowstore/sqlite/sqlite_blob_reader.h"
#include "suite/flowstore/sqlite/sqlite_database.h"

namespace flowstore {

struct DictionaryKeysTable {
    const char* name;
    const char* dictionary;  // the table whose entries it keys
};

inline constexpr DictionaryKeysTable kHostKeys{"host_keys", "hosts"};
inline constexpr DictionaryKeysTable kServiceKeys{"service_keys", "services"};

std::string dictionaryKeysTableSql(const DictionaryKeysTable& table);

// A key, and whether it is a name: a name may equal another entry's name, or an address or
// port that another entry shows as its key; keys that are not names never repeat.
struct DictionaryKey {
    std::string_view text;
    bool named = false;
};

std::string hostKeyText(std::int64_t address, std::string_view address6, std::string_view name);
std::string serviceKeyText(std::int64_t port, std::string_view name);

// The keys of entries added since the last write, appended to their blocks by write().
class DictionaryKeysWriter {
  public:
    DictionaryKeysWriter(SqliteDatabase& db, DictionaryKeysTable table) : db_(db), table_(table) {}

    void add(std::int64_t id, std::string_view text, bool named);
    void write();
    // After a rollback: the entries went, and with them their keys.
    void forget() {
        pending_.clear();
        starts_.clear();
    }

  private:
    SqliteDatabase& db_;
    DictionaryKeysTable table_;
    std::string pending_;                                       // encoded entries, ids ascending
    std::vector<std::pair<std::int64_t, std::size_t>> starts_;  // id, where its entry starts
    std::optional<SqliteStatement> select_, replace_;
};

// Reads the keys of given ids, a block at a time.
class DictionaryKeys {
  public:
    DictionaryKeys(SqliteDatabase& db, DictionaryKeysTable table)
        : blobs_(db, table.name, "keys"), table_(table) {}

    // The key of `id`, valid until the next call; ids must come in ascending order. Throws
    // FlowStoreError for an id whose key is missing.
    DictionaryKey key(std::int64_t id);

  private:
    static constexpr int kBlockBits = 10;

    void load(std::int64_t block);

    SqliteBlobReader blobs_;
    DictionaryKeysTable table_;
    std::int64_t block_ = -1;
    std::array<std::optional<DictionaryKey>, 1 << kBlockBits> keys_;
};

// Writes the keys of every entry of the dictionary, for a store converted from a layout that
// had none.
void writeDictionaryKeys(SqliteDatabase& db, DictionaryKeysTable table);

}  // namespace flowstore
