/*
 * Keeps each dictionary entry's key text in blobs of 1024 ids, one row per block.
 * DictionaryKeysWriter::add encodes entries into one pending string and records where each starts.
 * write() then takes each run of ids in the same block, reads that block's stored blob, appends
 * the run's bytes and replaces the row. DictionaryKeys::key loads one block into a table of slots
 * and answers from it until an id of another block comes.
 */
#include "suite/flowstore/sqlite/dictionary_keys.h"

#include <algorithm>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"
#include "suite/flowstore/flow_query.h"
#include "suite/flowstore/sqlite/flow_dictionary.h"

namespace flowstore {
namespace {

// Entries: the id's place in its block, then the text's length and whether it is a name,
// then the text; LEB128 numbers.
constexpr std::int64_t kBlockSize = 1024;

// Seven bits a byte, lowest first, with the high bit set on every byte but the last: 300 becomes
// 0xAC then 0x02.
void appendNumber(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

[[noreturn]] void damaged(const DictionaryKeysTable& table) {
    throw FlowStoreError(std::string("the flow store's ") + table.name + " are damaged");
}

// Ends at the first byte below 0x80; a blob that ends first, or a number still going after ten
// bytes (shift 63), is damaged.
std::uint64_t readNumber(const char*& at, const char* end, const DictionaryKeysTable& table) {
    std::uint64_t value = 0;
    for (unsigned shift = 0; at < end && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80)
            return value;
    }
    damaged(table);
}

}  // namespace

std::string dictionaryKeysTableSql(const DictionaryKeysTable& table) {
    return std::string("CREATE TABLE ") + table.name +
           " (block INTEGER PRIMARY KEY, keys BLOB NOT NULL);";
}

// A name comes first, then the IPv4 address unless it is kNotIpv4; otherwise address6 is copied
// into a zeroed array, so a short blob leaves its last bytes zero.
std::string hostKeyText(std::int64_t address, std::string_view address6, std::string_view name) {
    if (!name.empty())
        return std::string(name);
    if (address != kNotIpv4)
        return formatIpv4(static_cast<std::uint32_t>(address));
    Ipv6Address bytes{};
    std::copy_n(address6.begin(), std::min(address6.size(), bytes.size()), bytes.begin());
    return formatIpv6(bytes);
}

std::string serviceKeyText(std::int64_t port, std::string_view name) {
    return name.empty() ? std::to_string(port) : std::string(name);
}

void DictionaryKeysWriter::add(std::int64_t id, std::string_view text, bool named) {
    starts_.emplace_back(id, pending_.size());
    // The slot is only the id's place in its block; the block itself is the row's key.
    appendNumber(pending_, static_cast<std::uint64_t>(id % kBlockSize));
    // The low bit carries `named`: a named five-byte text is stored as 11.
    appendNumber(pending_, static_cast<std::uint64_t>(text.size()) << 1 | (named ? 1 : 0));
    pending_.append(text);
}

void DictionaryKeysWriter::write() {
    if (starts_.empty())
        return;
    if (!select_) {
        select_.emplace(db_, std::string("SELECT keys FROM ") + table_.name + " WHERE block = ?");
        replace_.emplace(db_, std::string("INSERT OR REPLACE INTO ") + table_.name +
                                  " (block, keys) VALUES (?, ?)");
    }
    // Ids are handed out in ascending order, so each block's new keys follow its old ones.
    std::string keys;
    for (std::size_t first = 0; first < starts_.size();) {
        const std::int64_t block = starts_[first].first / kBlockSize;
        std::size_t last = first;
        while (last + 1 < starts_.size() && starts_[last + 1].first / kBlockSize == block)
            ++last;
        // The run's bytes in pending_ span from its first entry's start to the next run's start,
        // or to the end for the last run.
        const std::size_t from = starts_[first].second;
        const std::size_t to =
            last + 1 < starts_.size() ? starts_[last + 1].second : pending_.size();
        select_->bind(1, block);
        // A block with no row yet starts empty.
        keys.assign(select_->step() ? select_->blob(0) : std::string_view());
        select_->reset();
        keys.append(pending_, from, to - from);
        replace_->bind(1, block);
        replace_->bindBlob(2, keys.data(), keys.size());
        replace_->step();
        replace_->reset();
        first = last + 1;
    }
    pending_.clear();
    starts_.clear();
}

void DictionaryKeys::load(std::int64_t block) {
    // Cleared first, so that an id this block does not hold throws in key() rather than returning
    // the previous block's text.
    keys_.fill(std::nullopt);
    block_ = block;
    const std::string_view blob = blobs_.read(block);
    const char* at = blob.data();
    const char* end = at + blob.size();
    while (at < end) {
        const std::uint64_t slot = readNumber(at, end, table_);
        const std::uint64_t length = readNumber(at, end, table_);
        // The slot must fit the 1024 slots, and the text's length (the field shifted right once)
        // must not run past the blob.
        if (slot >= keys_.size() || static_cast<std::uint64_t>(end - at) < (length >> 1))
            damaged(table_);
        // The text points into the blob that blobs_ read, which is why a key lasts only until the
        // next call.
        keys_[slot] = DictionaryKey{std::string_view(at, length >> 1), (length & 1) != 0};
        at += length >> 1;
    }
}

DictionaryKey DictionaryKeys::key(std::int64_t id) {
    // block_ starts at -1, so the first call always loads.
    if (id / kBlockSize != block_)
        load(id / kBlockSize);
    const auto& key = keys_[static_cast<std::size_t>(id % kBlockSize)];
    if (!key)
        damaged(table_);
    return *key;
}

void writeDictionaryKeys(SqliteDatabase& db, DictionaryKeysTable table) {
    DictionaryKeysWriter keys(db, table);
    // The hosts table has the address columns, so its name is column 3; the services' name is
    // column 2.
    const bool hosts = std::string_view(table.dictionary) == "hosts";
    SqliteStatement rows(db, hosts ? "SELECT id, addr, addr6, name FROM hosts ORDER BY id"
                                   : "SELECT id, port, name FROM services ORDER BY id");
    while (rows.step()) {
        const std::string_view name = rows.textView(hosts ? 3 : 2);
        keys.add(rows.integer(0),
                 hosts ? hostKeyText(rows.integer(1), rows.blob(2), name)
                       : serviceKeyText(rows.integer(1), name),
                 !name.empty());
    }
    rows.reset();
    keys.write();
}

}  // namespace flowstore
