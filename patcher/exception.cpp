/*
 * Builds the message text for each error kind. Every stored field is cut to kMaxMessageText when
 * it is constructed, and each message() cuts its assembled text again, so no message exceeds that
 * length. getMessage copies the message() of the object's dynamic type into the caller's buffer.
 */
#include "patcher/exception.h"

#include <algorithm>
#include <cstring>

namespace patcher {
namespace {

std::string bounded(std::string_view text) {
    return std::string(text.substr(0, kMaxMessageText));
}

// This rvalue overload trims the temporary message in place instead of copying a substring.
std::string bounded(std::string&& text) {
    if (text.size() > kMaxMessageText)
        text.resize(kMaxMessageText);
    return std::move(text);
}

}  // namespace

Exception::Exception(std::string_view text) : text_(bounded(text)) {}

void Exception::getMessage(char* buffer, std::size_t size) const {
    // A zero-size buffer gets nothing written, not even a terminator.
    if (size == 0)
        return;
    std::string text = message();
    // At most size - 1 characters are copied: an 8-byte buffer takes 7 characters plus the
    // terminator.
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string Exception::message() const {
    return text_;
}

RunTimeException::RunTimeException(int line, std::string_view functionName, std::string_view reason,
                                   std::string_view detail1, std::string_view detail2)
    : functionName_(bounded(functionName)),
      reason_(bounded(reason)),
      detail1_(bounded(detail1)),
      detail2_(bounded(detail2)),
      line_(line) {}

std::string RunTimeException::message() const {
    // Each field was already cut, but four long fields joined can reach about four times the
    // limit, so the joined text is cut once more.
    return bounded("Run time exception at string #" + std::to_string(line_) +
                   "! Function: " + functionName_ + "\n Reason: '" + reason_ + "'\n\t\tDetails: '" +
                   detail1_ + "' '" + detail2_ + "'.");
}

FileIOException::FileIOException(std::string_view path, int errorNumber)
    : path_(bounded(path)), errorNumber_(errorNumber) {}

std::string FileIOException::message() const {
    // strerror supplies the system's text for the error number, which the test expects to be "No
    // such file or directory" for ENOENT.
    return bounded("Access error to the file: '" + path_ + "'. Error#" +
                   std::to_string(errorNumber_) + " (" + std::strerror(errorNumber_) + ")");
}

CommandParsingException::CommandParsingException(int line, std::string_view text,
                                                 std::string_view reason)
    : line_(line), text_(bounded(text)), reason_(bounded(reason)) {}

std::string CommandParsingException::message() const {
    std::string_view firstLine(text_);
    // Only the first line of the offending text appears in the message. When there is no line
    // break, find returns npos and substr keeps the whole text.
    firstLine = firstLine.substr(0, firstLine.find('\n'));
    return bounded("Parsing command error. Line#" + std::to_string(line_) + "\n In string '" +
                   std::string(firstLine) + "'\n\t\tReason: '" + reason_ + "'.");
}

}  // namespace patcher
