#include "suite/ktbmain/language_file.h"

#include "platform/native_path.h"
#include "suite/ktbmain/ktb_installation.h"

#include <ini.h>
#include <cstdlib>
#include <cstring>

namespace ktb {

namespace {

int takeMessage(void* user, const char* section, const char* name, const char* value) {
    if (std::strcmp(section, "messages") == 0) {
        (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
    }
    return 1;
}

}  // namespace

bool LanguageFile::load(const std::string& windowsPath) {
    templates_.clear();
    return ini_parse(platform::nativePath(windowsPath).c_str(), takeMessage, &templates_) == 0;
}

std::optional<std::string> LanguageFile::find(const std::string& id) const {
    auto it = templates_.find(id);
    if (it == templates_.end())
        return std::nullopt;
    return it->second;
}

std::string defaultLanguageFilePath() {
    const char* language = std::getenv(kLanguageVariable);
    std::string name = language != nullptr ? language : "";
    // The name becomes part of a path: anything but a plain word falls back to English.
    bool plain =
        !name.empty() && name.find_first_not_of(
                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                             std::string::npos;
    if (!plain)
        name = "en";
    return joinPath(joinPath(joinPath(installationRoot(), "config"), "lang"), name + ".ini");
}

}  // namespace ktb
