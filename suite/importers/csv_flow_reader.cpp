/*
 * Turns CSV text into FlowRecords, one per line. next reads and counts lines, strips a trailing CR
 * and skips blank lines, '#' comments and a first-line header. It splits each line with
 * splitCsvLine and checks the field count, then parseRecord converts the columns in order and
 * reports the first bad one. Every failure goes through fail, which throws FlowImportError naming
 * the source and current line, so reading stops at the first bad line.
 */
#include "suite/importers/csv_flow_reader.h"

#include <charconv>

#include "suite/flow/ipv4_address.h"
#include "suite/flow/protocol_names.h"
#include "suite/flow/service_names.h"
#include "suite/flow/stamp.h"
#include "suite/importers/flow_import_error.h"

namespace flowstore {
namespace {

constexpr std::size_t kColumns = 12;

// Indexes both a split line and kColumnNames, in the CSV's column order, so it must stay in step
// with both and with kColumns.
enum Column {
    Start,
    End,
    Adapter,
    SrcAddr,
    SrcHost,
    DstAddr,
    DstHost,
    Proto,
    Port,
    Service,
    Packets,
    Bytes
};

constexpr const char* kColumnNames[kColumns] = {"start",
                                                "end",
                                                "adapter",
                                                "source_address",
                                                "source_host",
                                                "destination_address",
                                                "destination_host",
                                                "protocol",
                                                "destination_port",
                                                "service",
                                                "packets",
                                                "bytes"};

// Accepts only plain digits that fill the whole text. from_chars takes a leading '-', so value < 0
// is what rejects "-1". "60k" stops before 'k', and "9223372036854775808" overflows int64 and sets
// an error code.
std::optional<std::int64_t> parseCount(const std::string& text, std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 0 || value > max)
        return std::nullopt;
    return value;
}

}  // namespace

// Starts with one empty field, so "" gives one field and "a," gives two. A quote turns quoting on
// anywhere in a field. Inside quotes, a doubled quote yields one quote and a lone quote ends
// quoting, so "print ""er""" gives print "er".
std::optional<std::vector<std::string>> splitCsvLine(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (quoted)
        return std::nullopt;
    return fields;
}

CsvFlowReader::CsvFlowReader(std::istream& in, std::string sourceName)
    : in_(in), sourceName_(std::move(sourceName)) {}

std::optional<FlowRecord> CsvFlowReader::next() {
    std::string line;
    while (std::getline(in_, line)) {
        // Counted before any line is skipped, so messages give the physical line, blank and
        // comment lines included.
        ++lineNumber_;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto fields = splitCsvLine(line);
        if (!fields)
            fail("unterminated quote");
        // Only the first physical line can be the header, judged by its unquoted first field; such
        // a line anywhere else is read as data.
        if (lineNumber_ == 1 && (*fields)[0] == kColumnNames[Start])
            continue;
        // parseRecord indexes all twelve columns, so the count must be checked first.
        if (fields->size() != kColumns)
            fail(std::to_string(fields->size()) + " fields, expected " + std::to_string(kColumns));
        return parseRecord(*fields);
    }
    // getline ending at end of file sets only eofbit and failbit, so badbit marks a real read
    // error.
    if (in_.bad())
        fail("read error");
    return std::nullopt;
}

FlowRecord CsvFlowReader::parseRecord(const std::vector<std::string>& f) const {
    // Never returns, because fail throws; the dereference after each check therefore only runs on
    // a parsed value.
    auto bad = [&](Column column, const char* expected) {
        fail(std::string(kColumnNames[column]) + ": \"" + f[column] + "\" is not " + expected);
    };
    FlowRecord r;
    const auto start = parseTimeText(f[Start]);
    if (!start)
        bad(Start, "a time");
    r.startTime = *start;
    r.endTime = r.startTime;
    if (!f[End].empty()) {
        const auto end = parseTimeText(f[End]);
        // An end equal to the start is accepted, but one a second earlier is refused.
        if (!end || *end < r.startTime)
            bad(End, "a time from the start on");
        r.endTime = *end;
    }
    if (f[Adapter].empty())
        bad(Adapter, "an adapter name");
    r.adapter = f[Adapter];
    const auto src = parseIpv4(f[SrcAddr]);
    if (!src)
        bad(SrcAddr, "an IPv4 address");
    r.sourceAddress = *src;
    r.sourceHost = f[SrcHost];
    const auto dst = parseIpv4(f[DstAddr]);
    if (!dst)
        bad(DstAddr, "an IPv4 address");
    r.destinationAddress = *dst;
    r.destinationHost = f[DstHost];
    const auto protocol = parseProtocol(f[Proto]);
    if (!protocol)
        bad(Proto, "icmp, tcp, udp or a protocol number");
    r.protocol = *protocol;
    if (!f[Port].empty()) {
        const auto port = parseCount(f[Port], 65535);
        if (!port)
            bad(Port, "a port number");
        r.destinationPort = static_cast<int>(*port);
    }
    // Runs after protocol and port are set, because the well-known name depends on both.
    r.service = f[Service].empty() ? serviceName(r.protocol, r.destinationPort) : f[Service];
    auto count = [&](Column column, std::int64_t max) {
        // Parsed against the int64 limit rather than max. A number that fits int64 but exceeds one
        // flow's limit, such as bytes 4503599627370497, then gets its own message.
        const auto value = parseCount(f[column], INT64_MAX);
        if (!value)
            bad(column, "a count");
        if (*value > max) {
            fail(std::string(kColumnNames[column]) + ": \"" + f[column] +
                 "\" is more than one flow carries (at most " + std::to_string(max) + ")");
        }
        return *value;
    };
    // Packets are checked before bytes, so a line bad in both reports packets.
    r.packets = count(Packets, kMaxFlowPackets);
    r.bytes = count(Bytes, kMaxFlowBytes);
    return r;
}

void CsvFlowReader::fail(const std::string& message) const {
    throw FlowImportError(sourceName_ + ":" + std::to_string(lineNumber_) + ": " + message);
}

}  // namespace flowstore
