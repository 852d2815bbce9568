/*
 * Implements the tokenizer's reads on one position pointer, which only Advance moves and which
 * never passes the terminating NUL. Token reads clear the buffer with StartToken and grow it with
 * Take. Take copies only while room is left but always advances, so a token that is too long is
 * cut yet fully consumed.
 */
#include "plugin/zel_simple_parser.h"

#include <cstring>

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// strchr also finds the NUL that ends `set`, so without this check the end of the text would count
// as a member of every set.
bool inSet(char c, const char* set) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

}  // namespace

// A null text points the position at endMark_, a single NUL, so AtEnd holds at once and Offset
// stays 0.
ZEL_SimpleParser::ZEL_SimpleParser(const char* text)
    : pos_(text ? text : &endMark_), start_(pos_) {}

bool ZEL_SimpleParser::IsWhite(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '\a':
        case '\b':
        case '\f':
            return true;
        default:
            return false;
    }
}

void ZEL_SimpleParser::Advance() {
    // The NUL of the text (or the end mark) is never passed, so every later read sees the end.
    if (!AtEnd())
        ++pos_;
}

void ZEL_SimpleParser::SkipWhite() {
    while (IsWhite(*pos_))
        Advance();
}

void ZEL_SimpleParser::SkipChars(const char* set) {
    while (!AtEnd() && inSet(*pos_, set))
        Advance();
}

void ZEL_SimpleParser::ExpectChar(char expected) {
    SkipWhite();
    // The AtEnd test keeps an expected NUL from matching the end. On failure the position stays
    // just after the skipped whitespace.
    if (*pos_ != expected || AtEnd())
        throw ZEL_ParseError(expected);
    Advance();
}

const char* ZEL_SimpleParser::ReadIdent() {
    SkipWhite();
    if (!isLetter(*pos_) && *pos_ != '_')
        return nullptr;
    StartToken();
    while (isLetter(*pos_) || isDigit(*pos_) || *pos_ == '_')
        Take();
    return token_;
}

const char* ZEL_SimpleParser::ReadUntil(const char* delimiters) {
    SkipChars(delimiters);
    StartToken();
    // Past this point the first character is taken without a test, because SkipChars has already
    // moved past every delimiter.
    if (AtEnd())
        return token_;
    Take();
    while (!AtEnd() && !inSet(*pos_, delimiters))
        Take();
    return token_;
}

void ZEL_SimpleParser::StartToken() {
    tokenLength_ = 0;
    token_[0] = '\0';
}

void ZEL_SimpleParser::Take() {
    if (tokenLength_ < TokenCapacity) {
        token_[tokenLength_++] = *pos_;
        token_[tokenLength_] = '\0';
    }
    Advance();
}
