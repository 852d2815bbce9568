// A program's arguments as every command line of the suite reads them: an option's value is
// the next argument ("--timeout 5") or follows an equals sign ("--timeout=5"); "--" ends the
// options; "-" alone is an operand. One reader, so that every program takes both forms.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace commandline {

// A command line that cannot be read; the program prints it with its usage.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class OptionArguments {
  public:
    OptionArguments(int argc, const char* const* argv);

    // Moves to the next argument; false when there is none. Throws UsageError when the option
    // just read was given a value ("--utc=1") that its handler did not take.
    bool next();

    // Whether the current argument is an option; otherwise it is an operand.
    bool isOption() const { return option_; }

    // The option without an attached value ("--timeout" of "--timeout=5"), or the operand.
    const std::string& name() const { return name_; }

    // The current option's value. Throws UsageError when it has none.
    std::string value();

    // The value as a whole number of at least `min`. Throws UsageError otherwise.
    long long number(long long min);

  private:
    std::vector<std::string> arguments_;
    std::size_t next_ = 0;
    bool optionsEnded_ = false;
    bool option_ = false;
    std::string name_;
    std::string attached_;
    bool hasAttached_ = false;
    bool taken_ = false;
};

}  // namespace commandline
