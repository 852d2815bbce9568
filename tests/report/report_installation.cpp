/*
 * Builds one throwaway report installation per test process under the temp directory, points
 * FLOWTALLY_ROOT at it, and gives the report tests helpers to fill it and to read the pages they
 * produce. root() creates the tree on its first call, and a global gtest environment makes that
 * call before any test, then removes the tree after the last one. ServiceConfiguration writes ACE
 * service directives into svc.conf inside the tree, has ACE process that file, and removes the
 * named services in reverse order when it is destroyed. The remaining functions pick labelled
 * lines, leftover keywords, tables and key cells out of a generated page.
 */
#include "tests/report/report_installation.h"

#include <ace/Service_Config.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/text_mode_file.h"
#include "signedfile/signed_text.h"

namespace fs = std::filesystem;

namespace reporttest {

namespace {

// Creates the installation before any test loads a service (the report reads the root when
// it is constructed, the logger when it first needs the language file) and opens the
// service configurator without the default svc.conf.
class InstallationEnvironment : public ::testing::Environment {
  public:
    // root() runs first so FLOWTALLY_ROOT is set before any service reads it.
    void SetUp() override {
        root();
        ACE_Service_Config::open(ACE_TEXT("report_e2e_test"), ACE_DEFAULT_LOGGER_KEY, true, true);
    }
    // Services loaded from the tree are closed before the tree is deleted.
    void TearDown() override {
        ACE_Service_Config::close();
        std::error_code ignored;
        fs::remove_all(root(), ignored);
    }
};

// Registered from a namespace-scope initializer, so the environment exists before RUN_ALL_TESTS;
// gtest owns and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new InstallationEnvironment);

}  // namespace

// A function-local static, so the tree is built once per process; the pid in the name keeps
// parallel runs apart, and remove_all clears anything an earlier process with the same pid left
// behind.
const fs::path& root() {
    static const fs::path path = [] {
        fs::path dir = fs::temp_directory_path() / ("polyview_e2e_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "config" / "lang");
        fs::create_directories(dir / "templates");
        fs::create_directories(dir / "output");
        fs::create_directories(dir / "data");
        // The tree holds the installed English language file and the four fixture CSVs that the
        // containers serve as rows.
        fs::copy_file(fs::path(QX_INSTALL_DIR) / "config" / "lang" / "en.ini",
                      dir / "config" / "lang" / "en.ini");
        for (const char* csv : {"source.csv", "dest.csv", "proto.csv", "services.csv"}) {
            fs::copy_file(fs::path(QX_FIXTURE_DIR) / "data" / csv, dir / "data" / csv);
        }
        ::setenv("FLOWTALLY_ROOT", dir.c_str(), 1);
        ::unsetenv("FLOWTALLY_LANG");
        return dir;
    }();
    return path;
}

// Joins with a backslash as the configuration spells paths: with root /tmp/polyview_e2e_42,
// "config\\missing.ini" gives "/tmp/polyview_e2e_42\config\missing.ini".
std::string suitePath(const std::string& relative) {
    return root().string() + '\\' + relative;
}

// Binary and truncating, so the text is written byte for byte and replaces any earlier content.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each scalar keyword gets its own labelled line and each table its own id, so field() and
// tableText() can find what replaced them.
std::string keywordTemplate() {
    return "<h1>#ReportFullName#</h1>\n"
           "generated=#GeneratedDate#\n"
           "from=#PeriodFromDate#\n"
           "to=#PeriodToDate#\n"
           "source=#SourceHostIp#\n"
           "dest=#DestHostIp#\n"
           "protocol=#Protocol#\n"
           "service=#Service#\n"
           "adapter=#AdapterName#\n"
           "top=#TopCount#\n"
           "<table id=\"src\">\n#SourceHostTable#</table>\n"
           "<table id=\"dst\">\n#DestHostTable#</table>\n"
           "<table id=\"proto\">\n#ProtocolsTable#</table>\n"
           "<table id=\"svc\">\n#ServicesTable#</table>\n";
}

// A failed ASSERT here returns from this helper only, though the failure is still recorded for the
// test.
void writeSignedTemplate(const std::string& text) {
    std::optional<std::string> signedText = signedfile::signText(text);
    ASSERT_TRUE(signedText.has_value());
    ASSERT_TRUE(platform::writeTextFile(suitePath("templates\\poly_view.html"), *signedText));
}

// Each call replaces the whole of reports.ini; empty lines leave a [poly_view] section with no
// keys.
void writeConfig(const std::string& sectionLines) {
    writeFile(root() / "config" / "reports.ini", "[poly_view]\n" + sectionLines);
}

// Reverse order removes services in the opposite order from loading, so the report goes before the
// containers listed ahead of it.
ServiceConfiguration::~ServiceConfiguration() {
    for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
        ACE_Service_Config::remove(it->c_str());
    }
}

// The name is the second word of each directive: "dynamic VolumeByProtocol Service_Object * ..."
// gives VolumeByProtocol. Names are kept even when processing fails, so the destructor removes
// whatever did load.
int ServiceConfiguration::load(const std::vector<std::string>& directives) {
    std::string text;
    for (const std::string& directive : directives) {
        text += directive + "\n";
        std::istringstream words(directive);
        std::string kind, name;
        words >> kind >> name;
        names_.push_back(name);
    }
    fs::path file = root() / "svc.conf";
    writeFile(file, text);
    return ACE_Service_Config::process_file(file.c_str());
}

// container("VolumeByProtocol", "proto.csv", "--echo=filter_protocol") gives a directive loading
// VolumeByProtocol from the container library with the quoted arguments
// "--rows=<root>/data/proto.csv --echo=filter_protocol".
std::string ServiceConfiguration::container(const std::string& name, const std::string& csv,
                                            const std::string& extra) {
    return "dynamic " + name + " Service_Object * " + QX_CONTAINER_LIBRARY +
           ":_make_TableContainer() \"--rows=" + (root() / "data" / csv).string() +
           (extra.empty() ? "" : " " + extra) + "\"";
}

std::string ServiceConfiguration::report(const std::string& arguments) {
    return std::string("dynamic PolyviewService Service_Object * ") + QX_REPORT_LIBRARY +
           ":_make_PolyviewService() \"" + arguments + "\"";
}

// All four containers the report looks up; only the protocol and services containers get an --echo
// option.
std::vector<std::string> ServiceConfiguration::allContainers() {
    return {container("VolumeBySourceHost", "source.csv"),
            container("VolumeByDestinationHost", "dest.csv"),
            container("VolumeByProtocol", "proto.csv", "--echo=filter_protocol"),
            container("VolumeByServices", "services.csv", "--echo=filter_service")};
}

// Returns the rest of the first line that starts with `label`: "top=" on a line "top=10" gives
// "10"; a missing label gives "<no top=>", so a failed comparison names what was missing.
std::string field(const std::string& page, const std::string& label) {
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(label, 0) == 0)
            return line.substr(label.size());
    }
    return "<no " + label + ">";
}

// Finds a leftover keyword: '#', one or more letters, then '#'. "#Service#" counts; "##", "# x"
// and "#a1#" do not.
bool hasKeyword(const std::string& page) {
    for (size_t at = page.find('#'); at != std::string::npos; at = page.find('#', at + 1)) {
        size_t end = at + 1;
        while (end < page.size() && std::isalpha(static_cast<unsigned char>(page[end])))
            ++end;
        if (end > at + 1 && end < page.size() && page[end] == '#')
            return true;
    }
    return false;
}

// '9' in the pattern matches any digit and every other character only itself, with lengths equal:
// "2024-03-01" matches "9999-99-99" but not "9999-9-99".
bool matchesPattern(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool ok = pattern[i] == '9' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                    : text[i] == pattern[i];
        if (!ok)
            return false;
    }
    return true;
}

// The text between the opening tag's line and the next "</table>"; if no closing tag follows, find
// gives npos and substr takes the rest of the page.
std::string tableText(const std::string& page, const std::string& id) {
    std::string open = "<table id=\"" + id + "\">\n";
    size_t begin = page.find(open);
    if (begin == std::string::npos)
        return "<no table " + id + ">";
    begin += open.size();
    return page.substr(begin, page.find("</table>", begin) - begin);
}

// Each key is the title attribute's text up to the next quote; the search resumes past that cell,
// and a missing table yields no keys.
std::vector<std::string> tableKeys(const std::string& page, const std::string& id) {
    std::string text = tableText(page, id);
    std::vector<std::string> keys;
    // The key cell keeps the whole key in its title; its text may carry line-break hints.
    const std::string cell = "<td class=\"left\" title=\"";
    for (size_t at = text.find(cell); at != std::string::npos; at = text.find(cell, at)) {
        at += cell.size();
        keys.push_back(text.substr(at, text.find('"', at) - at));
    }
    return keys;
}

}  // namespace reporttest
