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

}  // namespace

std::string findInstallationRoot(const char* argv0, const char* (*env)(const char*)) {
    const char* configured = env("FLOWTALLY_ROOT");
    if (configured != nullptr && *configured != '\0')
        return configured;
    for (const char* programPath : {env("SCRIPT_FILENAME"), argv0}) {
        std::string root = rootAboveCgiBin(programPath);
        if (!root.empty())
            return root;
    }
    return fs::current_path().string();
}

}  // namespace tabulon
