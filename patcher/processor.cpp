/*
 * Implements Processor's editing of a configuration text held in memory. load replaces the text
 * and opens the window over all of it. find, the line moves, the inserts and remove then work on
 * From, To and the current position, which a failed search or line step can leave at -1. Failures
 * a script can cause go through runTimeError, which logs them with a state dump and throws, while
 * insertion or removal points outside the text throw standard range errors. push and pop save and
 * restore offsets, paths and patch around a block.
 */
#include "patcher/processor.h"

#include <ace/OS_NS_stdio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "patcher/replace_text_file.h"
#include "patcher/text_search.h"
#include "platform/text_mode_file.h"
#include "signedfile/signed_text.h"

namespace patcher {
namespace {

constexpr const char* kNoPatch = "Patch was not opened. Use openPatch \"file_name\" first";

// The longest text: one below the 32-bit offset limit, so that the offset one past any
// position (findNext starts there) is an offset too.
constexpr std::size_t kMaxTextLength = static_cast<std::size_t>(INT_MAX) - 1;

// The text never holds a NUL; they are rare, so look for them instead of testing every byte.
void blankNuls(std::string& text) {
    char* at = text.data();
    char* const end = at + text.size();
    // Each memchr search resumes one past the blank just written and runs to the end; a null
    // result ends the loop.
    while ((at = static_cast<char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at))))) {
        *at++ = ' ';
    }
}

}  // namespace

Processor::Processor(std::string sourcePath, std::string destinationPath,
                     const std::optional<std::string>& logPath, RunState& state)
    : sourcePath_(std::move(sourcePath)),
      destinationPath_(std::move(destinationPath)),
      state_(state) {
    // push refuses a state once kStackCapacity are held, so the vector never grows past this
    // reserve.
    stateStack_.reserve(kStackCapacity);
    if (logPath) {
        logFile_ = platform::openTextFile(*logPath, "w");
        if (logFile_ == nullptr) {
            ACE_OS::fprintf(state_.console, "Can't open log file: %s\n", logPath->c_str());
        }
    }
}

Processor::~Processor() {
    if (logFile_ != nullptr) {
        std::fflush(logFile_);
        std::fclose(logFile_);
    }
}

void Processor::log(std::string_view text) {
    if (logFile_ == nullptr || text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), logFile_);
    // The stamp follows a finished line, so it heads the next one: after loading "ab\n" it reads
    // "[0-3.0] ". Empty text writes neither text nor stamp.
    if (text.back() == '\n') {
        ACE_OS::fprintf(logFile_, "[%d-%d.%d] ", from_, to_, currentPosition_);
    }
    std::fflush(logFile_);
}

void Processor::logNumber(long number) {
    if (logFile_ == nullptr)
        return;
    ACE_OS::fprintf(logFile_, "%ld", number);
    std::fflush(logFile_);
}

void Processor::dump() {
    log("--Processor dump-------------------------------\n");
    log("--Source path:      '");
    log(sourcePath_);
    log("'\n");
    log("--Destination path: '");
    log(destinationPath_);
    log("'\n");
    log("--Config text:      '");
    log(configText_);
    log("'\n");
    log("--Is topest:        '");
    logNumber(1);  // the driver's processor is the only one that runs commands
    log("'\n");
    log("--From:             '");
    logNumber(from_);
    log("'\n");
    log("--To:               '");
    logNumber(to_);
    log("'\n");
    log("--Current position: '");
    logNumber(currentPosition_);
    log("'\n");
    log("-----------------------------------------------\n");
}

void Processor::runTimeError(const RunTimeException& error) {
    log("\nRuntime exception!!!!!\n");
    log(error.message());
    log("\n");
    dump();
    throw error;
}

void Processor::push(int line) {
    log("Processor::push() ... ");
    // At kStackCapacity states runTimeError throws, so push_back never runs on a full stack.
    if (stateStack_.size() == kStackCapacity) {
        runTimeError(RunTimeException(line, "push", "Stack error", "Stack is full", ""));
    }
    stateStack_.push_back(
        SavedState{patch_, sourcePath_, destinationPath_, from_, to_, currentPosition_});
    log("Done\n");
}

void Processor::pop(int line) {
    log("Processor::pop() ... ");
    if (stateStack_.empty()) {
        runTimeError(RunTimeException(line, "pop", "Stack error", "Stack is empty", ""));
    }
    SavedState& saved = stateStack_.back();
    patch_ = std::move(saved.patch);
    sourcePath_ = std::move(saved.sourcePath);
    destinationPath_ = std::move(saved.destinationPath);
    // The text may have shrunk inside the block: keep every offset inside it.
    const int length = static_cast<int>(configText_.size());
    from_ = std::min(saved.from, length);
    to_ = std::min(saved.to, length);
    // Only the upper bound is clamped: a saved position of -1 comes back as -1, and a text that
    // grew inside the block leaves the offsets as saved.
    currentPosition_ = std::min(saved.currentPosition, length);
    stateStack_.pop_back();
    log("Done\n");
}

void Processor::load(int line, const std::string& path) {
    log("Kernel.load(");
    log(path);
    log(") = \"");
    errno = 0;
    auto text = platform::readRegularTextFile(path, platform::TextReserve::RoomForEdits);
    if (!text) {
        runTimeError(RunTimeException(line, "open", "Can't open file for reading",
                                      std::strerror(errno), path));
    }
    if (text->size() > kMaxTextLength) {
        runTimeError(RunTimeException(line, "open", "fileSize Error.", std::strerror(EFBIG), path));
    }
    blankNuls(*text);
    configText_ = std::move(*text);
    // A fresh text starts with the window over all of it and the position at its start.
    from_ = 0;
    to_ = static_cast<int>(configText_.size());
    currentPosition_ = 0;
    log(configText_);
    log("\" ... Done\n");
}

void Processor::save(int line, const std::string& path) {
    log("Save all changes to file '");
    log(path);
    log("' ... ");
    // The signed copy goes to the file piece by piece: a large text is never copied whole.
    auto signedText = signedfile::SignedPieces::of(configText_);
    // The signed copy is built before the file is opened, so when it cannot be built the target is
    // left untouched.
    if (!signedText) {
        runTimeError(RunTimeException(line, "save", "Can't remove previous signatures",
                                      "Can't find end of the signature!", path));
    }
    errno = 0;
    if (!replaceTextFile(path, signedText->pieces())) {
        runTimeError(RunTimeException(line, "save", "Can't open file for writing",
                                      std::strerror(errno), path));
    }
    log("Done\n");
}

int Processor::find(int line, std::string_view text) {
    log("Find string '");
    log(text);
    log("' ");
    log(" ... ");
    // A position before From, such as -1 left by a failed find, restarts the search at From.
    if (from_ > currentPosition_)
        currentPosition_ = from_;
    // The check uses long, so To minus the position cannot overflow. With To 8 and position 6,
    // "67" fits (2 ≤ 2) but "678" fails; a position past To fails for any text.
    if (static_cast<long>(text.size()) > static_cast<long>(to_) - currentPosition_) {
        runTimeError(RunTimeException(line, "find", "Can't find string.",
                                      "String can't be fitted in text window (From...To).", ""));
    }
    // findText searches [position, To); a miss returns -1, which becomes both the position and the
    // result without an error.
    long found = findText(configText_, static_cast<std::size_t>(currentPosition_),
                          static_cast<std::size_t>(to_), text);
    log("Done\n");
    currentPosition_ = static_cast<int>(found);
    return currentPosition_;
}

char Processor::at(long offset) const {
    // Returning NUL outside the text lets the line moves test one past either end without indexing
    // out of the string.
    if (offset < 0 || offset >= static_cast<long>(configText_.size()))
        return '\0';
    return configText_[static_cast<std::size_t>(offset)];
}

void Processor::toLineBegin() {
    // With no LF between From and the position, the walk stops at From - 1 and keeps it unless
    // that character is a LF. In "ab\ncd\nef", position 4 gives 3, and position 1 with From 0
    // gives -1.
    while (currentPosition_ >= from_ && at(currentPosition_) != '\n')
        --currentPosition_;
    if (currentPosition_ >= 0 && at(currentPosition_) == '\n')
        ++currentPosition_;
}

void Processor::toLineEnd() {
    while (currentPosition_ < to_ && at(currentPosition_) != '\n')
        ++currentPosition_;
    // The walk stops on a LF or at To. The LF test reads the text, not the window, so a LF just
    // past To also counts. A LF there is stepped back over, giving the line's last character: the
    // previous LF for an empty line, or -1 when the text starts with that LF.
    if (at(currentPosition_) == '\n')
        --currentPosition_;
}

void Processor::toNextLine() {
    while (currentPosition_ < to_ && at(currentPosition_) != '\n')
        ++currentPosition_;
    if (currentPosition_ < to_ && at(currentPosition_) == '\n') {
        ++currentPosition_;
    } else {
        currentPosition_ = -1;
    }
}

void Processor::toPrevLine() {
    while (currentPosition_ >= from_ && at(currentPosition_) != '\n')
        --currentPosition_;
    if (currentPosition_ < from_) {
        currentPosition_ = -1;
        return;
    }
    // Steps off the LF that ends the previous line and walks to the LF before it. In "ab\ncd\nef",
    // position 7 gives 3, while position 4 gives -1 because no LF precedes the first line.
    --currentPosition_;
    while (currentPosition_ >= from_ && at(currentPosition_) != '\n')
        --currentPosition_;
    currentPosition_ = currentPosition_ >= from_ ? currentPosition_ + 1 : -1;
}

void Processor::insertAt(long offset, std::string_view text) {
    if (offset < 0 || offset > static_cast<long>(configText_.size())) {
        throw std::out_of_range("insertion point outside the text");
    }
    // Offsets are 32-bit: a text that would outgrow them is refused like any range fault.
    if (text.size() > kMaxTextLength - configText_.size()) {
        throw std::length_error("text too long");
    }
    configText_.insert(static_cast<std::size_t>(offset), text);
    // To and the position both shift by the inserted length wherever the insertion lands; From
    // stays.
    to_ += static_cast<int>(text.size());
    currentPosition_ += static_cast<int>(text.size());
}

void Processor::insertAfter(std::string_view text) {
    insertAt(static_cast<long>(currentPosition_) + 1, text);
}

void Processor::insertBefore(std::string_view text) {
    insertAt(currentPosition_, text);
}

void Processor::remove() {
    if (from_ < 0 || from_ > static_cast<int>(configText_.size())) {
        throw std::out_of_range("removal outside the text");
    }
    // When To is before From, everything from From to the end of the text is erased; erase also
    // stops at the end for a count that runs past it.
    std::size_t count = to_ < from_ ? std::string::npos : static_cast<std::size_t>(to_ - from_);
    configText_.erase(static_cast<std::size_t>(from_), count);
    to_ = from_;
    currentPosition_ = from_;
}

void Processor::openPatch(int line, const std::string& path) {
    try {
        // make_shared throws before the assignment, so a failed open keeps any patch already open.
        patch_ = std::make_shared<Patch>(path, line);
    } catch (const RunTimeException& error) {
        runTimeError(error);
    }
}

void Processor::closePatch() {
    patch_.reset();
}

Patch& Processor::openedPatch(int line, const char* function, const char* reason,
                              std::string_view detail2) {
    if (!patch_)
        runTimeError(RunTimeException(line, function, reason, kNoPatch, detail2));
    return *patch_;
}

void Processor::setPatchFrom(int line, std::string_view text) {
    Patch& patch = openedPatch(line, "setPatchFrom", "Can't set variable From", text);
    try {
        patch.setFrom(text, line);
    } catch (const RunTimeException& error) {
        runTimeError(error);
    }
}

void Processor::setPatchTo(int line, std::string_view text) {
    Patch& patch = openedPatch(line, "setPatchTo", "Can't set variable To", text);
    try {
        patch.setTo(text, line);
    } catch (const RunTimeException& error) {
        runTimeError(error);
    }
}

void Processor::patchToNextLine(int line) {
    openedPatch(line, "patchToNextLine", "Can't set variable To", "").toNextLine();
}

void Processor::insertPatchAfter(int line) {
    std::string piece =
        openedPatch(line, "insertPatchAfter", "Can't insert patch", "").windowText(line);
    log(piece);
    insertAfter(piece);
}

void Processor::insertPatchBefore(int line) {
    std::string piece =
        openedPatch(line, "insertPatchBefore", "Can't insert patch", "").windowText(line);
    log(piece);
    insertBefore(piece);
}

}  // namespace patcher
