/*
 * Walks the arguments one at a time. next splits a long option's "=value" and first checks that
 * the previous option's attached value was taken. value takes the attached value or the following
 * argument, and number parses that value.
 */
#include "suite/commandline/option_arguments.h"

#include <cerrno>
#include <cstdlib>

namespace commandline {

OptionArguments::OptionArguments(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        arguments_.emplace_back(argv[i]);
}

bool OptionArguments::next() {
    // Checked before the state is reset, so a flag given "--utc=1" fails on the following call,
    // even when it is the last argument.
    if (hasAttached_ && !taken_)
        throw UsageError(name_ + " takes no value");
    hasAttached_ = false;
    taken_ = false;
    attached_.clear();
    if (next_ < arguments_.size() && !optionsEnded_ && arguments_[next_] == "--") {
        optionsEnded_ = true;
        ++next_;
    }
    if (next_ >= arguments_.size())
        return false;
    name_ = arguments_[next_++];
    option_ = !optionsEnded_ && name_.size() > 1 && name_[0] == '-';
    // Only long options carry a value after "="; a short one is a name of its own.
    const auto equals = name_.find('=');
    if (option_ && name_.starts_with("--") && equals != std::string::npos) {
        attached_ = name_.substr(equals + 1);
        name_.erase(equals);
        hasAttached_ = true;
    }
    return true;
}

std::string OptionArguments::value() {
    // A second call returns the same text without consuming another argument.
    if (taken_)
        return attached_;
    if (!hasAttached_) {
        if (next_ >= arguments_.size())
            throw UsageError(name_ + " needs a value");
        attached_ = arguments_[next_++];
    }
    taken_ = true;
    return attached_;
}

long long OptionArguments::number(long long min) {
    const std::string text = value();
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // Empty text would pass the end check, because strtoll leaves end at the terminator; "7d"
    // stops at "d", and overflow sets ERANGE.
    if (text.empty() || *end != '\0' || errno == ERANGE || number < min)
        throw UsageError("bad " + name_ + " " + text);
    return number;
}

}  // namespace commandline
