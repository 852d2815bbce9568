// The query string of a report request ("?key=value&key=value", as the CGI runner receives it),
// decoded into pairs: "+" is a blank and "%XX" a byte; a malformed escape is kept as it stands.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qxreports {

std::vector<std::pair<std::string, std::string>> parseQueryString(std::string_view query);

std::string decodeQueryComponent(std::string_view text);

}  // namespace qxreports
