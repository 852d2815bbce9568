// A parsed patch script: one command per non-blank, non-comment line, in script order, and the
// run loop that executes them against the processor with the skip rule.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/script_function.h"

namespace patcher {

class Processor;

// The longest script line, without its terminator.
inline constexpr std::size_t kMaxScriptLine = 16383;

// Reads the line that starts at `position` (stepping over one LF that ends the previous line)
// and advances `position` to the LF after it. With `skipBlanks` the line is returned from its
// first character that is neither a space nor a tab. nullopt at the end of the text; a line of
// more than kMaxScriptLine characters throws CommandParsingException.
std::optional<std::string_view> readLine(std::string_view text, std::size_t& position,
                                         bool skipBlanks);

class Script {
  public:
    // Reads and parses the whole script file; throws FileIOException or the parse errors.
    explicit Script(const std::string& path);
    // Parses script text already in memory (its NUL and CR already turned into blanks).
    static Script fromText(std::string_view text);
    virtual ~Script() = default;
    Script(Script&&) = default;

    void add(std::unique_ptr<ScriptFunction> command);
    // Runs every command in order; a skip target set by a command passes over the commands
    // up to the first one bearing that name. Returns 0.
    int run(Processor& processor);

    const std::vector<std::unique_ptr<ScriptFunction>>& commands() const { return commands_; }

  private:
    Script() = default;
    void parse(std::string_view text);

    std::vector<std::unique_ptr<ScriptFunction>> commands_;
};

}  // namespace patcher
