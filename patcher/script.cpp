/*
 * Turns script text into commands and runs them: readLine cuts the text at each LF, parse drops
 * blank and # lines and hands the rest with their numbers to createScriptFunction, and run walks
 * the commands in order, passing over them while a skip target is set.
 */
#include "patcher/script.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "patcher/command_factory.h"
#include "patcher/exception.h"
#include "patcher/processor.h"
#include "platform/text_mode_file.h"

namespace patcher {

std::optional<std::string_view> readLine(std::string_view text, std::size_t& position,
                                         bool skipBlanks) {
    if (position >= text.size())
        return std::nullopt;
    if (text[position] == '\n')
        ++position;
    std::size_t end = std::min(text.find('\n', position), text.size());
    // Measured before blanks are skipped; the exception carries only the first kMaxScriptLine
    // characters and line number -1.
    if (end - position > kMaxScriptLine) {
        throw CommandParsingException(-1, text.substr(position, kMaxScriptLine),
                                      "Task file contains string longer then "
                                      "MAX_STRING_BUFFER_SIZE bytes.");
    }
    std::string_view line = text.substr(position, end - position);
    position = end;
    if (skipBlanks) {
        std::size_t first = line.find_first_not_of(" \t");
        line = first == std::string_view::npos ? std::string_view{} : line.substr(first);
    }
    return line;
}

Script::Script(const std::string& path) {
    errno = 0;
    auto text = platform::readTextFile(path);
    if (!text || text->empty())
        throw FileIOException(path, errno);
    // CR and NUL become blanks, so a CR LF script parses like an LF one, the CR ending each line
    // as a trailing blank.
    std::replace(text->begin(), text->end(), '\0', ' ');
    std::replace(text->begin(), text->end(), '\r', ' ');
    parse(*text);
}

Script Script::fromText(std::string_view text) {
    Script script;
    script.parse(text);
    return script;
}

void Script::parse(std::string_view text) {
    std::size_t position = 0;
    int lineNumber = 0;
    while (auto line = readLine(text, position, true)) {
        ++lineNumber;
        if (line->empty() || line->front() == '#')
            continue;
        add(createScriptFunction(*line, lineNumber));
    }
}

void Script::add(std::unique_ptr<ScriptFunction> command) {
    commands_.push_back(std::move(command));
}

int Script::run(Processor& processor) {
    processor.log("Version: ");
    processor.log("\n");
    RunState& state = processor.state();
    state.skipTarget = nullptr;
    for (const auto& command : commands_) {
        if (state.skipTarget != nullptr) {
            // The command bearing the target's name runs itself; a target that no command bears
            // passes over the rest of the script.
            if (std::strcmp(state.skipTarget, command->name) != 0)
                continue;
            state.skipTarget = nullptr;
        }
        if (command->run(processor) != 0)
            break;
    }
    return 0;
}

}  // namespace patcher
