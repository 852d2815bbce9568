// The suite's language file: message templates by identifier, one INI file per language
// (config\lang\<language>.ini under the installation root, section [messages]).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace ktb {

class LanguageFile {
  public:
    // Reads the file; an unreadable file leaves no templates and reports false.
    bool load(const std::string& windowsPath);

    std::optional<std::string> find(const std::string& id) const;

  private:
    std::map<std::string, std::string> templates_;
};

// The language file of the installation for the current language (FLOWTALLY_LANG, "en").
std::string defaultLanguageFilePath();

}  // namespace ktb
