// A character-level tokenizer over a NUL-terminated 8-bit text, used for the request string,
// the adapter list inside it and dotted address texts. It copies nothing but the current
// token, allocates nothing and never fails at the end of the text: reads there just yield
// the end. The caller keeps the text alive while the tokenizer is in use.
#pragma once

#include <cstddef>

#include "plugin/zel_parse_error.h"

class ZEL_SimpleParser {
  public:
    // The token buffer holds this many characters plus the terminating NUL; a longer token is
    // cut to its first TokenCapacity characters and the scan goes on past the rest of it.
    static constexpr std::size_t TokenCapacity = 1023;

    // An absent text counts as empty.
    explicit ZEL_SimpleParser(const char* text);
    ZEL_SimpleParser(const ZEL_SimpleParser&) = delete;
    ZEL_SimpleParser& operator=(const ZEL_SimpleParser&) = delete;

    bool AtEnd() const { return *pos_ == '\0'; }
    // The character under the position; the NUL at the end.
    char Current() const { return *pos_; }
    // How far the position is from the start of the text.
    std::size_t Offset() const { return static_cast<std::size_t>(pos_ - start_); }

    void Advance();
    void SkipWhite();
    void SkipChars(const char* set);
    // Skips whitespace, then consumes `expected` or throws ZEL_ParseError carrying it.
    void ExpectChar(char expected);
    // Returns the identifier at the position (after whitespace), or nullptr without moving.
    const char* ReadIdent();
    // Skips delimiters, then takes at least one character up to the next delimiter or the end.
    // Returns the token, empty when the text was already at its end.
    const char* ReadUntil(const char* delimiters);

    static bool IsWhite(char c);

  private:
    void StartToken();
    void Take();

    const char* pos_;
    const char* start_;
    char endMark_ = '\0';
    char token_[TokenCapacity + 1] = {};
    std::size_t tokenLength_ = 0;
};
