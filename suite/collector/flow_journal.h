// Flows the store could not take, kept in a file until it can: when the store is out for
// longer than the memory allows, and at the end of a program whose store did not answer. The
// next writer that reaches the store stores the file's flows in one transaction and removes
// it, so a journal is stored once.
//
// One flow a line, tab-separated: start, end (the store's seconds), adapter, source address,
// source host, destination address, destination host, protocol, port, service, packets, bytes;
// addresses dotted IPv4 or IPv6 text; names with '%', control characters and blanks written
// %XX. A line that does not read back whole (a write cut short) is skipped and counted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "suite/flow/flow_record.h"

namespace flowcollect {

std::string journalLine(const flowstore::FlowRecord& flow);
// The same line at the end of `out`: many flows are written into one text without a
// temporary each.
void appendJournalLine(std::string& out, const flowstore::FlowRecord& flow);
// nullopt for a line that is not one whole flow (without its line end).
std::optional<flowstore::FlowRecord> parseJournalLine(std::string_view line);

class FlowJournal {
  public:
    explicit FlowJournal(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // True when the file holds flows to store.
    bool holdsFlows() const;

    // Adds the flows at the end of the file and syncs it; throws std::runtime_error when
    // that fails, leaving the file as it was.
    template <class Flows>
    void append(const Flows& flows) {
        std::string text;
        text.reserve(flows.size() * kTypicalLine);
        for (const flowstore::FlowRecord& flow : flows)
            appendJournalLine(text, flow);
        appendLines(text);
    }
    // The same for lines made by appendJournalLine.
    void appendLines(const std::string& text);
    static constexpr std::size_t kTypicalLine = 96;  // bytes of a flow without host names

    struct Replayed {
        std::int64_t flows = 0;
        std::int64_t damagedLines = 0;
    };
    // Hands every flow of the file to `add`, in order; throws std::runtime_error when the
    // file cannot be read.
    Replayed replay(const std::function<void(const flowstore::FlowRecord&)>& add) const;

    // Removes the file (after its flows were stored).
    void remove() const;

  private:
    std::string path_;
};

}  // namespace flowcollect
