/*
 * Loads the [messages] section of a language INI file into a map and answers lookups by
 * identifier. It also builds the default file path from the installation root and a language name
 * taken from the environment.
 */
#include "suite/ktbmain/language_file.h"

#include "platform/ini_file.h"
#include "suite/ktbmain/ktb_installation.h"

#include <cstdlib>

namespace ktb {

bool LanguageFile::load(const std::string& windowsPath) {
    // Cleared first, so a failed load leaves no templates from an earlier file.
    templates_.clear();
    const auto ini = platform::readIniFile(windowsPath);
    if (!ini)
        return false;
    for (const platform::IniEntry& entry : ini->entries) {
        // Entries of other sections are skipped. A repeated key keeps the last value read.
        if (entry.section == "messages")
            templates_[entry.key] = entry.value;
    }
    // When a bad line is reported, load returns false, yet the entries that were read are kept.
    return ini->firstBadLine == 0;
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
    // Example: root "/opt/suite" with FLOWTALLY_LANG unset gives "/opt/suite\config\lang\en.ini".
    return joinPath(joinPath(joinPath(installationRoot(), "config"), "lang"), name + ".ini");
}

}  // namespace ktb
