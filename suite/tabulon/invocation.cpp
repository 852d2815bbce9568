/*
 * Decides CGI or command line by whether GATEWAY_INTERFACE is set, then takes the query from
 * QUERY_STRING or the first argument and strips one leading '?'.
 */
#include "suite/tabulon/invocation.h"

namespace tabulon {

namespace {

std::string withoutQuestionMark(std::string query) {
    if (!query.empty() && query.front() == '?')
        query.erase(0, 1);
    return query;
}

}  // namespace

std::optional<Invocation> readInvocation(int argc, char** argv, const char* (*env)(const char*)) {
    if (env("GATEWAY_INTERFACE") != nullptr) {
        const char* query = env("QUERY_STRING");
        // An unset QUERY_STRING gives an empty query rather than no invocation.
        return Invocation{true, withoutQuestionMark(query != nullptr ? query : "")};
    }
    if (argc < 2)
        return std::nullopt;
    return Invocation{false, withoutQuestionMark(argv[1])};
}

}  // namespace tabulon
