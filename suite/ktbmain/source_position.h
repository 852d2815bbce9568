// Where in the source a record is made: the caller's file and line, taken as a default
// argument. A type of our own rather than std::source_location, which clang gets only from
// version 15 with this standard library (the fuzzing build uses clang 14).
#pragma once

namespace ktb {

struct SourcePosition {
    const char* file;
    int line;

    static constexpr SourcePosition here(const char* file = __builtin_FILE(),
                                         int line = __builtin_LINE()) {
        return SourcePosition{file, line};
    }
};

}  // namespace ktb
