/*
 * Parses "--name=value" service arguments into a map. The whole line is accepted or rejected, and
 * lookups go by name.
 */
#include "suite/ktbmain/service_arguments.h"

#include <string_view>

namespace ktb {

bool ServiceArguments::parse(int argc, char** argv) {
    std::map<std::string, std::string> values;
    for (int i = 0; i < argc; ++i) {
        // A null entry becomes "", which fails the "--" check below.
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        size_t equals = arg.find('=');
        // Rejects a missing "--", a missing "=", and an empty name ("--=x", where "=" is at index
        // 2).
        if (arg.substr(0, 2) != "--" || equals == std::string_view::npos || equals == 2)
            return false;
        // The first "=" splits the pair, so "--a=b=c" gives a → "b=c". A repeated name keeps its
        // last value.
        values[std::string(arg.substr(2, equals - 2))] = std::string(arg.substr(equals + 1));
    }
    // values_ changes only when every argument passed, so a failed parse leaves the earlier values
    // as they were. argc 0 succeeds with an empty map.
    values_ = std::move(values);
    return true;
}

std::optional<std::string> ServiceArguments::find(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

}  // namespace ktb
