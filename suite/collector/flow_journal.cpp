/*
 * Turns flows into tab-separated text lines and back, and keeps a file of such lines. An Appender
 * buffers lines and writes them in pieces, putting the header only into an empty file. Commit
 * writes the rest and syncs it. Without a commit, the destructor or a failed write truncates the
 * file back to the length it had when opened. Replay passes each parsable line to a callback and
 * counts the other lines, including a final line with no line end, as damaged.
 */
#include "suite/collector/flow_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/ipv6_address.h"

namespace flowcollect {
namespace {

// holdsFlows compares the file size with this length, and replay skips it as a '#' line.
constexpr std::string_view kHeader =
    "# flowtally flow journal: start end adapter source source_host destination "
    "destination_host protocol port service packets bytes\n";
// parseJournalLine requires exactly this many tab-separated fields.
constexpr std::size_t kFields = 12;
// Lines are written in pieces of about this many bytes.
constexpr std::size_t kPiece = 1 << 20;

// Spaces, tabs, line ends and other control bytes are escaped, so a name can never split a field
// or a line. '%' is escaped too, so decoding is unambiguous: "my eth" is written "my%20eth".
bool escaped(unsigned char c) {
    return c <= ' ' || c == '%' || c == 0x7f;
}

// Runs of plain characters are appended in one call each, not character by character.
void appendName(std::string& out, const std::string& name) {
    static const char* const kHex = "0123456789ABCDEF";
    std::size_t plain = 0;  // start of the characters not yet written, none escaped
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (!escaped(c))
            continue;
        out.append(name, plain, i - plain);
        // '%' is followed by the byte's two uppercase hex digits, the high half first.
        const char code[] = {'%', kHex[c >> 4], kHex[c & 15]};
        out.append(code, sizeof code);
        plain = i + 1;
    }
    out.append(name, plain, name.size() - plain);
}

// Any %XX is decoded, whether or not appendName would have escaped that byte. A '%' without two
// hex digits after it rejects the whole name.
std::optional<std::string> readName(std::string_view text) {
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        unsigned value = 0;
        if (text.size() - i < 3)
            return std::nullopt;
        const auto [end, error] =
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc{} || end != text.data() + i + 3)
            return std::nullopt;
        name += static_cast<char>(value);
        i += 2;
    }
    return name;
}

// The whole text must be one decimal number within [min, max]. Empty text, a leading '+', spaces
// or trailing characters give nullopt.
std::optional<std::int64_t> readNumber(std::string_view text, std::int64_t min, std::int64_t max) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < min ||
        value > max)
        return std::nullopt;
    return value;
}

template <class Integer>
void appendNumber(std::string& out, Integer value) {
    // 24 characters hold any 64-bit integer with its sign.
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void appendIpv4(std::string& out, std::uint32_t address) {
    char text[16];
    char* at = std::to_chars(text, text + 3, address >> 24).ptr;
    for (int shift = 16; shift >= 0; shift -= 8) {
        *at++ = '.';
        at = std::to_chars(at, at + 3, (address >> shift) & 0xff).ptr;
    }
    out.append(text, at);
}

void appendAddress(std::string& out, const flowstore::FlowRecord& flow, bool source) {
    if (flow.ipv6)
        out += flowstore::formatIpv6(source ? flow.sourceAddress6 : flow.destinationAddress6);
    else
        appendIpv4(out, source ? flow.sourceAddress : flow.destinationAddress);
}

}  // namespace

std::string journalLine(const flowstore::FlowRecord& f) {
    std::string line;
    appendJournalLine(line, f);
    return line;
}

// The fields follow the header's order, each separated by a tab, with numbers in decimal and a
// line end last.
void appendJournalLine(std::string& out, const flowstore::FlowRecord& f) {
    appendNumber(out, f.startTime);
    out += '\t';
    appendNumber(out, f.endTime);
    out += '\t';
    appendName(out, f.adapter);
    out += '\t';
    appendAddress(out, f, true);
    out += '\t';
    appendName(out, f.sourceHost);
    out += '\t';
    appendAddress(out, f, false);
    out += '\t';
    appendName(out, f.destinationHost);
    out += '\t';
    appendNumber(out, f.protocol);
    out += '\t';
    appendNumber(out, f.destinationPort);
    out += '\t';
    appendName(out, f.service);
    out += '\t';
    appendNumber(out, f.packets);
    out += '\t';
    appendNumber(out, f.bytes);
    out += '\n';
}

std::optional<flowstore::FlowRecord> parseJournalLine(std::string_view line) {
    std::vector<std::string_view> fields;
    // Every tab splits, so empty fields are kept. A stray tab therefore changes the count and
    // rejects the line.
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos)
            break;
        at = tab + 1;
    }
    if (fields.size() != kFields)
        return std::nullopt;
    flowstore::FlowRecord f;
    const auto start = readNumber(fields[0], INT64_MIN, INT64_MAX);
    const auto end = readNumber(fields[1], INT64_MIN, INT64_MAX);
    auto adapter = readName(fields[2]);
    auto sourceHost = readName(fields[4]);
    auto destinationHost = readName(fields[6]);
    const auto protocol = readNumber(fields[7], 0, 255);
    const auto port = readNumber(fields[8], 0, 65535);
    auto service = readName(fields[9]);
    const auto packets = readNumber(fields[10], 0, flowstore::kMaxFlowPackets);
    const auto bytes = readNumber(fields[11], 0, flowstore::kMaxFlowBytes);
    // The adapter must not be empty; host and service names may be.
    if (!start || !end || !adapter || adapter->empty() || !sourceHost || !destinationHost ||
        !protocol || !port || !service || !packets || !bytes)
        return std::nullopt;
    // A line is IPv4 only when both addresses parse as IPv4. Otherwise both must be IPv6, so a
    // mixed pair is rejected.
    const auto source4 = flowstore::parseIpv4(fields[3]);
    const auto destination4 = flowstore::parseIpv4(fields[5]);
    if (source4 && destination4) {
        f.sourceAddress = *source4;
        f.destinationAddress = *destination4;
    } else {
        const auto source6 = flowstore::parseIpv6(fields[3]);
        const auto destination6 = flowstore::parseIpv6(fields[5]);
        if (!source6 || !destination6)
            return std::nullopt;
        f.ipv6 = true;
        f.sourceAddress6 = *source6;
        f.destinationAddress6 = *destination6;
    }
    f.startTime = *start;
    f.endTime = *end;
    f.adapter = std::move(*adapter);
    f.sourceHost = std::move(*sourceHost);
    f.destinationHost = std::move(*destinationHost);
    f.protocol = static_cast<int>(*protocol);
    f.destinationPort = static_cast<int>(*port);
    f.service = std::move(*service);
    f.packets = *packets;
    f.bytes = *bytes;
    return f;
}

// A file holding only the header, or less, counts as holding no flows.
bool FlowJournal::holdsFlows() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) > kHeader.size();
}

FlowJournal::Appender::Appender(const FlowJournal& journal) : path_(journal.path_) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd_ < 0)
        throw std::runtime_error("cannot open the journal " + path_ + ": " + std::strerror(errno));
    // The length at open is where the destructor and fail() cut the file back to.
    before_ = ::lseek(fd_, 0, SEEK_END);
    // The reserve leaves room past kPiece for the header and the line that crosses the piece size.
    pending_.reserve(kPiece + kHeader.size() + 4096);
    // The header goes only into a new or empty file, so appending to an existing journal does not
    // repeat it.
    if (before_ == 0)
        pending_ = kHeader;
}

FlowJournal::Appender::~Appender() {
    if (fd_ < 0)
        return;
    // Not committed: nothing of it stays, so that no later append continues a cut line.
    if (::ftruncate(fd_, before_) != 0) {
        // Nothing more to do here: the next replay skips a cut line and counts it.
    }
    ::close(fd_);
}

// Lines are kept in memory until they reach kPiece bytes; the rest is written by commit().
void FlowJournal::Appender::add(const flowstore::FlowRecord& flow) {
    appendJournalLine(pending_, flow);
    if (pending_.size() >= kPiece)
        writeOut();
}

// Loops over partial writes and retries on EINTR. A write that returns 0 is treated as ENOSPC;
// fail() throws and undoes what this Appender wrote.
void FlowJournal::Appender::writeOut() {
    std::size_t written = 0;
    while (written < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    pending_.clear();
}

// With fd_ at -1 after this, the destructor no longer truncates, so the lines stay. A failed
// fdatasync cuts them off instead.
void FlowJournal::Appender::commit() {
    writeOut();
    if (::fdatasync(fd_) != 0)
        fail(errno);
    ::close(fd_);
    fd_ = -1;
}

// Setting fd_ to -1 keeps the destructor from truncating or closing a second time after the
// exception.
void FlowJournal::Appender::fail(int error) {
    const bool cut = ::ftruncate(fd_, before_) == 0;
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("cannot write the journal " + path_ + ": " + std::strerror(error) +
                             (cut ? "" : " (a cut line is left at its end)"));
}

FlowJournal::Replayed FlowJournal::replay(
    const std::function<void(const flowstore::FlowRecord&)>& add) const {
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the journal " + path_ + ": " + std::strerror(errno));
    Replayed replayed;
    std::string line;
    while (std::getline(in, line)) {
        // getline sets eof only when the last line had no line end. That line is counted as
        // damaged and is not passed on.
        if (in.eof()) {  // no line end: a write cut short
            ++replayed.damagedLines;
            break;
        }
        // Skips the header and any other line starting with '#'.
        if (!line.empty() && line[0] == '#')
            continue;
        if (const auto flow = parseJournalLine(line)) {
            add(*flow);
            ++replayed.flows;
        } else {
            ++replayed.damagedLines;
        }
    }
    // bad() separates a read error from the end of the file.
    if (in.bad())
        throw std::runtime_error("cannot read the journal " + path_ + ": " + std::strerror(errno));
    return replayed;
}

// A journal that is already gone is not an error.
void FlowJournal::remove() const {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("cannot remove the journal " + path_ + ": " +
                                 std::strerror(errno));
}

}  // namespace flowcollect
