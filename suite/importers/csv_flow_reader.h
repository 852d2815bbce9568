// Reads flow records from CSV text, one flow a line, in these columns:
//
//   start,end,adapter,source_address,source_host,destination_address,
//   destination_host,protocol,destination_port,service,packets,bytes
//
// Times are stamps "YYYYMMDDHHNNSS" or "YYYY-MM-DD HH:NN:SS" (wall clock);
// an empty end is the start. Addresses are dotted IPv4; host names may be
// empty. The protocol is icmp, tcp, udp or a number; an empty port is 0; an
// empty service takes the port's well-known name. A first line that starts
// with "start" is a header; empty lines and lines starting with '#' are
// skipped. Fields may be quoted ("a ""b"""), but not across lines.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "suite/flow/flow_record.h"

namespace flowstore {

class CsvFlowReader {
  public:
    // `sourceName` is the file name used in error messages.
    CsvFlowReader(std::istream& in, std::string sourceName);

    // The next record, or nullopt at the end; throws FlowImportError.
    std::optional<FlowRecord> next();

  private:
    FlowRecord parseRecord(const std::vector<std::string>& fields) const;
    [[noreturn]] void fail(const std::string& message) const;

    std::istream& in_;
    std::string sourceName_;
    std::size_t lineNumber_ = 0;
};

// Splits one CSV line into its fields; nullopt when a quote is left open.
std::optional<std::vector<std::string>> splitCsvLine(const std::string& line);

}  // namespace flowstore
