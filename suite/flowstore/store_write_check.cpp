/*
 * Checks, before any work starts, whether the effective user may write a named SQLite flow store.
 * It collects the paths SQLite will write: the store and its -wal and -shm files where they exist,
 * plus the folder when any of them is still to be made. It then asks access() about each, and the
 * first refusal becomes a message naming the path, the system's reason and the user.
 */
#include "suite/flowstore/store_write_check.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "suite/flowstore/flow_store.h"

namespace flowstore {

namespace {

namespace fs = std::filesystem;

// Falls back to the numeric id when the password database has no entry for it.
std::string userName() {
    if (const passwd* user = getpwuid(geteuid()))
        return user->pw_name;
    return "uid " + std::to_string(geteuid());
}

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

std::optional<std::string> storeWriteProblem(const std::string& name) {
    // URLs and the in-memory database have no files here to check.
    if (isFlowStoreUrl(name) || name == ":memory:")
        return std::nullopt;
    const fs::path store(name);
    const fs::path folder = store.has_parent_path() ? store.parent_path() : fs::path(".");
    // SQLite writes the store, its write-ahead log and its shared-memory index, and makes
    // the latter two beside the store when they are missing.
    std::vector<fs::path> written;
    bool needFolder = !present(store);
    if (!needFolder)
        written.push_back(store);
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path beside = store;
        beside += suffix;
        if (present(beside))
            written.push_back(beside);
        else
            needFolder = true;
    }
    // The folder goes first, so a read-only folder is the one reported before any file in it.
    if (needFolder)
        written.insert(written.begin(), folder);
    for (const fs::path& path : written) {
        if (access(path.c_str(), W_OK) != 0) {
            const std::string reason = std::strerror(errno);
            return "cannot write the flow store " + name + ": " + path.string() + ": " + reason +
                   " (running as " + userName() + ")";
        }
    }
    return std::nullopt;
}

}  // namespace flowstore
