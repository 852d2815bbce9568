// How the runner was asked for a report: as a CGI program by a web server (the query in
// QUERY_STRING, the page expected on standard output with headers) or from a command line
// (the query as the first argument).
#pragma once

#include <optional>
#include <string>

namespace tabulon {

struct Invocation {
    bool cgi = false;
    // The query without a leading '?'.
    std::string query;
};

// Null when a command line gave no query. `env` reads an environment variable.
std::optional<Invocation> readInvocation(int argc, char** argv, const char* (*env)(const char*));

}  // namespace tabulon
