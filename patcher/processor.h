// The patcher's editing engine: the configuration text being edited, a window inside it
// (From, To), a current position, the directories file names are resolved against, the open
// patch, a stack of saved states and the trace log. Script commands are thin wrappers around
// its operations.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/exception.h"
#include "patcher/patch.h"
#include "patcher/run_state.h"

namespace patcher {

class Processor {
  public:
    // Saved states a script may hold at once ("{" without "}").
    static constexpr std::size_t kStackCapacity = 4096;

    // Opens the log (text mode, emptied) when a path is given; when it cannot be opened the
    // console is told and the run goes on without a trace.
    Processor(std::string sourcePath, std::string destinationPath,
              const std::optional<std::string>& logPath, RunState& state);
    ~Processor();
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    // Trace: writes the text and, when it ends a line, the stamp "[From-To.position] ".
    void log(std::string_view text);
    void logNumber(long number);
    void dump();
    // Logs the error with a dump of the state, then throws it.
    [[noreturn]] void runTimeError(const RunTimeException& error);

    void push(int line);
    void pop(int line);
    void load(int line, const std::string& path);
    void save(int line, const std::string& path);
    int find(int line, std::string_view text);
    void toLineBegin();
    void toLineEnd();
    void toNextLine();
    void toPrevLine();
    // Insertion points outside the text throw std::out_of_range (not a RunTimeException).
    void insertAfter(std::string_view text);
    void insertBefore(std::string_view text);
    void remove();

    void openPatch(int line, const std::string& path);
    void closePatch();
    void setPatchFrom(int line, std::string_view text);
    void setPatchTo(int line, std::string_view text);
    void patchToNextLine(int line);
    void insertPatchAfter(int line);
    void insertPatchBefore(int line);

    const std::string& configText() const { return configText_; }
    const std::string& sourcePath() const { return sourcePath_; }
    const std::string& destinationPath() const { return destinationPath_; }
    int from() const { return from_; }
    int to() const { return to_; }
    int currentPosition() const { return currentPosition_; }
    void setFrom(int from) { from_ = from; }
    void setTo(int to) { to_ = to; }
    void setCurrentPosition(int position) { currentPosition_ = position; }
    bool hasPatch() const { return patch_ != nullptr; }
    RunState& state() { return state_; }

  private:
    // What "{" saves and "}" restores; the text itself is never part of it. The patch is
    // shared so that a restored state never refers to a patch closed inside the block.
    struct SavedState {
        std::shared_ptr<Patch> patch;
        std::string sourcePath;
        std::string destinationPath;
        int from;
        int to;
        int currentPosition;
    };

    // The character at `offset`, or NUL where the text holds none.
    char at(long offset) const;
    void insertAt(long offset, std::string_view text);
    Patch& openedPatch(int line, const char* function, const char* reason,
                       std::string_view detail2);

    std::string configText_;
    std::string sourcePath_;
    std::string destinationPath_;
    std::shared_ptr<Patch> patch_;
    int from_ = 0;
    int to_ = 0;
    int currentPosition_ = 0;
    std::vector<SavedState> stateStack_;
    std::FILE* logFile_ = nullptr;
    RunState& state_;
};

}  // namespace patcher
