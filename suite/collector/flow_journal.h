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

    // Adds flows at the end of the file as they are given, written in pieces, and syncs it
    // once at commit, so that many flows need no text of them all at once. Throws
    // std::runtime_error when the file cannot be written; then, and when it ends without a
    // commit, the file is cut back to what it was.
    class Appender {
      public:
        explicit Appender(const FlowJournal& journal);
        ~Appender();
        Appender(const Appender&) = delete;
        Appender& operator=(const Appender&) = delete;

        void add(const flowstore::FlowRecord& flow);
        void commit();

      private:
        void writeOut();
        [[noreturn]] void fail(int error);

        const std::string& path_;
        int fd_ = -1;
        long long before_ = 0;  // the file's size when it began
        std::string pending_;   // lines not written yet
    };

    // Adds the flows at the end of the file and syncs it (as an Appender does).
    template <class Flows>
    void append(const Flows& flows) {
        Appender appender(*this);
        for (const flowstore::FlowRecord& flow : flows)
            appender.add(flow);
        appender.commit();
    }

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
