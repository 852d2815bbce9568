#include "suite/tabulon/installation_root.h"

#include <filesystem>

namespace tabulon {

namespace {

namespace fs = std::filesystem;

// The folder above the program's cgi-bin folder, or empty. The path is not resolved, so that
// a link in cgi-bin serves the root it lies in, not the one of its target.
std::string rootAboveCgiBin(const char* programPath) {
    if (programPath == nullptr || *programPath == '\0')
        return {};
    fs::path program = fs::absolute(fs::path(programPath)).lexically_normal();
    fs::path folder = program.parent_path();
    if (folder.filename() != "cgi-bin")
        return {};
    return folder.parent_path().string();
}

// The runner changes into the root and the services join paths to it, so a relative root
// would be taken relative to itself. "root/" and "root" are one root.
std::string absoluteRoot(const std::string& configured) {
    fs::path root = fs::absolute(fs::path(configured)).lexically_normal();
    if (!root.has_filename() && root.has_relative_path())
        root = root.parent_path();
    return root.string();
}

}  // namespace

std::string findInstallationRoot(const char* argv0, const char* (*env)(const char*)) {
    const char* configured = env("FLOWTALLY_ROOT");
    if (configured != nullptr && *configured != '\0')
        return absoluteRoot(configured);
    for (const char* programPath : {env("SCRIPT_FILENAME"), argv0}) {
        std::string root = rootAboveCgiBin(programPath);
        if (!root.empty())
            return root;
    }
    return fs::current_path().string();
}

}  // namespace tabulon
