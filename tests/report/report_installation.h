// A throw-away installation of the suite for the report service tests: a root folder with the
// shipped language file, a report configuration, a signed template, container data and an
// output folder; and the ACE service configuration that loads the report beside four
// stand-in containers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "suite/ktbmain/ktb_log_msg.h"

namespace reporttest {

// The root of this process's installation (created once, FLOWTALLY_ROOT points to it).
const std::filesystem::path& root();
// A path under the root, as the suite writes it: root, backslash, "a\b".
std::string suitePath(const std::string& relative);

void writeFile(const std::filesystem::path& path, const std::string& text);
std::string readFile(const std::filesystem::path& path);

// The template of the tests: each header keyword on a line of its own, each table in a
// <table id="..."> of its own.
std::string keywordTemplate();
// Writes `text`, signed, as templates\poly_view.html.
void writeSignedTemplate(const std::string& text);
// Writes config\reports.ini with a [poly_view] section of these lines.
void writeConfig(const std::string& sectionLines);

// Keeps the log records written while it is listening.
class LogRecorder : public KTB_Log_Listener {
  public:
    void record(const KTB_Log_Record& record) override { records.push_back(record); }
    std::vector<KTB_Log_Record> records;
};

// Services loaded through the service configurator, removed again in reverse order.
class ServiceConfiguration {
  public:
    ~ServiceConfiguration();
    // Writes a svc.conf with these directives and has the configurator process it.
    int load(const std::vector<std::string>& directives);
    // The directive for a stand-in container under `name`, reading `csv` from data\.
    static std::string container(const std::string& name, const std::string& csv,
                                 const std::string& extra = "");
    static std::string report(const std::string& arguments = "");
    static std::vector<std::string> allContainers();

  private:
    std::vector<std::string> names_;
};

// The first line of the page that starts with `label`, without the label.
std::string field(const std::string& page, const std::string& label);
// The keys (first cells) of the rows of table `id` of the page, in page order.
std::vector<std::string> tableKeys(const std::string& page, const std::string& id);
// Whether a "#Word#" keyword is left on the page.
bool hasKeyword(const std::string& page);
// Whether `text` has the form of `pattern`, where '9' stands for any digit.
bool matchesPattern(const std::string& text, const std::string& pattern);
// The rows of table `id`, as written.
std::string tableText(const std::string& page, const std::string& id);

}  // namespace reporttest
