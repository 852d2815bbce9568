/*
 * Parses and checks a ClickHouse store URL, then reads the account it is used with from the
 * environment. parseClickHouseUrl first rejects user info, then splits off an optional port,
 * checks the host, and reads the options after '?' one '&'-separated piece at a time through
 * readOption; the database name is checked last. Every failure throws FlowStoreError through
 * malformed, which names the URL and the expected form. clickHouseCredentials is separate: it
 * takes the user from one variable and the password from a file named by another, after checking
 * who owns the file and who may read it.
 */
#include "suite/flowstore/clickhouse/clickhouse_url.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "suite/flowstore/flow_query.h"

namespace flowstore {
namespace {

constexpr std::string_view kScheme = "clickhouse://";

// Database and cluster names go into statements as identifiers, so only plain ones pass.
bool isIdentifier(std::string_view text) {
    // At most 64 characters and no leading digit, so the name can be placed unquoted in a
    // statement.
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
    // A bracketed IPv6 literal may hold only hex digits, colons and dots; the brackets stay in the
    // stored host.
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
                         "clickhouse://host:port/database[?OPTION=VALUE&...]: " + std::string(why));
}

// Seconds with up to three decimals, more than 0 and at most a day.
std::optional<std::chrono::milliseconds> seconds(std::string_view text) {
    // Worked example: "2.5" splits into whole "2" and fraction "5", giving 2000 + 5 * 100 = 2500
    // ms.
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    auto digits = [](std::string_view part) {
        return part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // At most five whole digits keeps stoll far from overflow before the range check. A trailing
    // point ("5.") is refused, as is a fourth decimal.
    if (whole.empty() || whole.size() > 5 || !digits(whole) || fraction.size() > 3 ||
        !digits(fraction) || (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    std::int64_t milliseconds = std::stoll(std::string(whole)) * 1000;
    std::int64_t scale = 100;
    for (const char c : fraction) {
        milliseconds += (c - '0') * scale;
        scale /= 10;
    }
    // This refuses "0" and "0.000" and anything above 86400 seconds.
    if (milliseconds <= 0 || milliseconds > 86'400'000)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

void readOption(std::string_view name, std::string_view option, ClickHouseUrl& url) {
    // An option without '=' gets an empty value, which neither the identifier check nor seconds
    // accepts.
    const auto equals = option.find('=');
    const std::string_view key = option.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    // A repeated option overwrites the earlier value.
    if (key == "cluster") {
        if (!isIdentifier(value))
            malformed(name, "bad cluster name");
        url.cluster = std::string(value);
    } else if (key == "timeout" || key == "insert_timeout") {
        const auto limit = seconds(value);
        if (!limit)
            malformed(name, std::string(key) + " is not a number of seconds from 0.001 to 86400");
        (key == "timeout" ? url.timeout : url.insertTimeout) = *limit;
    } else {
        // An unknown key fails, and so does an empty one, as after a bare trailing '?' or '&'.
        malformed(name, "the options are cluster=NAME, timeout=SECONDS and insert_timeout=SECONDS");
    }
}

}  // namespace

std::string ClickHouseUrl::text() const {
    // Timeouts are left out of this text.
    return std::string(kScheme) + host + ":" + std::to_string(port) + "/" + database +
           (cluster.empty() ? "" : "?cluster=" + cluster);
}

bool isClickHouseUrl(std::string_view name) {
    // The prefix must match exactly, in lower case.
    return name.substr(0, kScheme.size()) == kScheme;
}

ClickHouseUrl parseClickHouseUrl(std::string_view name) {
    if (!isClickHouseUrl(name))
        malformed(name, "no clickhouse:// at the start");
    std::string_view rest = name.substr(kScheme.size());
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    // This check runs before any other so that its message never echoes a URL that may hold a
    // password.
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
    // The ']' test keeps a colon inside an IPv6 literal from being read as a port. "[::1]:9000"
    // yields port 9000, while "[::1]" keeps the default port.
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
    // The database and options come after the first '/', and the options after the first '?'.
    std::string_view path = rest.substr(slash + 1);
    const auto question = path.find('?');
    if (question != std::string_view::npos) {
        std::string_view options = path.substr(question + 1);
        path = path.substr(0, question);
        while (true) {
            const auto amp = options.find('&');
            readOption(name, options.substr(0, amp), url);
            if (amp == std::string_view::npos)
                break;
            options = options.substr(amp + 1);
        }
    }
    // An empty database name is refused here as well.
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
    // An unset or empty variable means no password; the user then stays as given, possibly empty.
    if (file == nullptr || *file == '\0')
        return credentials;
    struct stat st {};
    if (::stat(file, &st) != 0 || !S_ISREG(st.st_mode))
        throw FlowStoreError(std::string(file) + ": no ClickHouse password file");
    // The file must belong to the effective user and give no group or other permission bits.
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
    // Trailing CR and LF bytes are stripped, so a file ending in a newline gives the bare
    // password.
    while (!credentials.password.empty() &&
           (credentials.password.back() == '\n' || credentials.password.back() == '\r'))
        credentials.password.pop_back();
    // "default" is filled in only when a password was read without a user.
    if (credentials.user.empty())
        credentials.user = "default";
    return credentials;
}

}  // namespace flowstore
