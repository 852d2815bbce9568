// Links to another request of the same report: a relative URL that holds only a query string
// ("?report_name=...&..."), which a browser resolves against the runner's own URL, so a page
// links to its runner wherever it is served.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qxreports {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// A query component with every byte but letters, digits and "-._~" written %XX, so that any
// value travels whole (decodeQueryComponent gives it back).
std::string encodeQueryComponent(std::string_view text);

// "?key=value&..." of the pairs in order, each part encoded; not yet HTML-escaped.
std::string queryLink(const QueryPairs& pairs);

// The pairs with the value of `key` replaced (or added at the end).
QueryPairs withValue(QueryPairs pairs, const std::string& key, const std::string& value);

}  // namespace qxreports
