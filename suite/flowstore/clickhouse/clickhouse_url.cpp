#include "suite/flowstore/clickhouse/clickhouse_url.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

constexpr std::string_view kScheme = "clickhouse://";

// Database and cluster names go into statements as identifiers, so only plain ones pass.
bool isIdentifier(std::string_view text) {
    if (text.empty() || text.size() > 64 || (text[0] >= '0' && text[0] <= '9'))
        return false;
    for (char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool isHostName(std::string_view text) {
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        for (char c : text.substr(1, text.size() - 2))
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                  c == ':' || c == '.'))
                return false;
        return true;
    }
    if (text.empty())
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-'))
            return false;
    return true;
}

[[noreturn]] void malformed(std::string_view name, std::string_view why) {
    throw FlowStoreError("\"" + std::string(name) + "\" is not a ClickHouse store URL " +
                         "clickhouse://host:port/database[?cluster=NAME]: " + std::string(why));
}

}  // namespace

std::string ClickHouseUrl::text() const {
    return std::string(kScheme) + host + ":" + std::to_string(port) + "/" + database +
           (cluster.empty() ? "" : "?cluster=" + cluster);
}

bool isClickHouseUrl(std::string_view name) {
    return name.substr(0, kScheme.size()) == kScheme;
}

ClickHouseUrl parseClickHouseUrl(std::string_view name) {
    if (!isClickHouseUrl(name))
        malformed(name, "no clickhouse:// at the start");
    std::string_view rest = name.substr(kScheme.size());
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    if (authority.find('@') != std::string_view::npos) {
        throw FlowStoreError(
            "a ClickHouse store URL carries no user or password; name the user in " +
            std::string(kClickHouseUserVariable) + " and the password file in " +
            kClickHousePasswordFileVariable);
    }
    if (slash == std::string_view::npos)
        malformed(name, "no database");
    ClickHouseUrl url;
    const auto colon = authority.rfind(':');
    std::string_view host = authority;
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string_view::npos)
            malformed(name, "bad port");
        url.port = std::stoi(std::string(port));
        if (url.port < 1 || url.port > 65535)
            malformed(name, "bad port");
    }
    if (!isHostName(host))
        malformed(name, "bad host");
    url.host = std::string(host);
    std::string_view path = rest.substr(slash + 1);
    const auto question = path.find('?');
    if (question != std::string_view::npos) {
        const std::string_view query = path.substr(question + 1);
        path = path.substr(0, question);
        constexpr std::string_view kCluster = "cluster=";
        if (query.substr(0, kCluster.size()) != kCluster ||
            !isIdentifier(query.substr(kCluster.size())))
            malformed(name, "the only option is cluster=NAME");
        url.cluster = std::string(query.substr(kCluster.size()));
    }
    if (!isIdentifier(path))
        malformed(name, "bad database name");
    url.database = std::string(path);
    return url;
}

ClickHouseCredentials clickHouseCredentials() {
    ClickHouseCredentials credentials;
    if (const char* user = std::getenv(kClickHouseUserVariable))
        credentials.user = user;
    const char* file = std::getenv(kClickHousePasswordFileVariable);
    if (file == nullptr || *file == '\0')
        return credentials;
    struct stat st {};
    if (::stat(file, &st) != 0 || !S_ISREG(st.st_mode))
        throw FlowStoreError(std::string(file) + ": no ClickHouse password file");
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        throw FlowStoreError(std::string(file) +
                             ": a ClickHouse password file must belong to this user and be "
                             "readable by no one else (chmod 600)");
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        throw FlowStoreError(std::string(file) + ": cannot read the ClickHouse password file");
    credentials.password = text.str();
    while (!credentials.password.empty() &&
           (credentials.password.back() == '\n' || credentials.password.back() == '\r'))
        credentials.password.pop_back();
    if (credentials.user.empty())
        credentials.user = "default";
    return credentials;
}

}  // namespace flowstore
