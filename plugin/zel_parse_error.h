// The tokenizer's only failure: an expected character was not there. It carries that
// character so the caller can name it to the operator.
#pragma once

#include <exception>

class ZEL_ParseError : public std::exception {
  public:
    explicit ZEL_ParseError(char expected) : expected_(expected) {}

    char expected() const noexcept { return expected_; }
    const char* what() const noexcept override { return "expected character missing"; }

  private:
    char expected_;
};
