// The patcher's error family. Every failure of a run ends up as one of these; the driver prints
// the message that `getMessage` formats and ends the program. Texts are kept to the length of
// the fixed buffers the messages were designed around, so long inputs are cut, never overrun.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace patcher {

// The longest text a field or a message holds (a 16384-byte buffer with its terminator).
inline constexpr std::size_t kMaxMessageText = 16383;

class Exception {
  public:
    explicit Exception(std::string_view text = {});
    virtual ~Exception() = default;

    // Writes the message into `buffer`: at most size - 1 characters, always terminated.
    void getMessage(char* buffer, std::size_t size) const;
    // The whole message (already cut to kMaxMessageText).
    virtual std::string message() const;

  private:
    std::string text_;
};

class RunTimeException : public Exception {
  public:
    RunTimeException(int line, std::string_view functionName, std::string_view reason,
                     std::string_view detail1, std::string_view detail2);
    std::string message() const override;

    int line() const { return line_; }

  private:
    std::string functionName_;
    std::string reason_;
    std::string detail1_;
    std::string detail2_;
    int line_;
};

class FileIOException : public Exception {
  public:
    FileIOException(std::string_view path, int errorNumber);
    std::string message() const override;

  private:
    std::string path_;
    int errorNumber_;
};

class CommandParsingException : public Exception {
  public:
    CommandParsingException(int line, std::string_view text, std::string_view reason);
    std::string message() const override;

  private:
    int line_;
    std::string text_;
    std::string reason_;
};

}  // namespace patcher
