// The plain pieces behind the widgets: octet texts, the history list and its store, the
// services file and the date-time split of the pickers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "plugin/ui/address_history.h"
#include "plugin/ui/history_store.h"
#include "plugin/ui/octet_text.h"
#include "plugin/ui/picker_value.h"
#include "plugin/ui/services_list.h"

namespace {

// One row: the id names the row in a failure message, and wellFormed is the result that
// IsWellFormed must give for the text.
struct OctetCase {
    const char* id;
    const char* text;
    bool wellFormed;
};

// The empty text and "*" pass, as do signed numbers up to 2147483647; eleven digits, a leading
// blank, a lone sign, letters, or digits mixed with "*" fail.
TEST(OctetText, WildcardsAndNumbers) {
    const OctetCase cases[] = {
        {"Octet.empty", "", true},
        {"Octet.star", "*", true},
        {"Octet.nines", "999", true},
        {"Octet.number", "192", true},
        {"Octet.signed", "-5", true},
        {"Octet.plus", "+5", true},
        {"Octet.digitStar", "1*", false},
        {"Octet.starStar", "**", false},
        {"Octet.sign", "-", false},
        {"Octet.letters", "ab", false},
        {"Octet.blank", " 1", false},
        {"Octet.beyondInt", "99999999999", false},
        {"Octet.intMax", "2147483647", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(polyview::octet_text::IsWellFormed(QString::fromUtf8(c.text)), c.wellFormed)
            << c.id;
    }
}

// Adding texts that are already in the list leaves the order alone: neither entry moves to the
// front.
TEST(AddressHistory, KnownTextKeepsItsPlace) {
    QStringList history = {"1.1.1.1", "2.2.2.2"};
    polyview::address_history::Add(history, "2.2.2.2");
    polyview::address_history::Add(history, "1.1.1.1");
    EXPECT_EQ(history, QStringList({"1.1.1.1", "2.2.2.2"}));
}

// "GW*" matches "gw*" when case is ignored, so nothing is added and the stored spelling stays.
TEST(AddressHistory, ComparesIgnoringCase) {
    QStringList history = {"gw*"};
    polyview::address_history::Add(history, "GW*");
    EXPECT_EQ(history, QStringList({"gw*"}));
}

TEST(AddressHistory, TwentyFirstTextPushesOldestOut) {
    QStringList history;
    for (int i = 0; i < 21; ++i)
        polyview::address_history::Add(history, QString("10.0.0.%1").arg(i));
    // ASSERT stops the test here, so front() and back() are never read from a list of the wrong
    // size.
    ASSERT_EQ(history.size(), 20);
    EXPECT_EQ(history.front(), "10.0.0.20");
    EXPECT_EQ(history.back(), "10.0.0.1");
}

// Each test points native user-scope settings at its own temporary directory.
class HistoryStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    }
    // The key is written with backslashes; LivesInTheVendorsPerUserFile shows the file and group
    // where Save puts it.
    const QString key_ = "SOFTWARE\\Quellmark\\Flowtally\\Plugins\\poly_view";
    QTemporaryDir dir_;
};

TEST_F(HistoryStoreTest, MissingSectionLoadsEmpty) {
    EXPECT_TRUE(polyview::history_store::Load(key_, "SourceIPHistory").isEmpty());
}

// Sections are kept apart: saving the source list leaves the destination section empty.
TEST_F(HistoryStoreTest, SavedListLoadsInTheSameOrder) {
    const QStringList history = {"10.1.*.*", "192.168.0.1", "*.*.*.*"};
    polyview::history_store::Save(key_, "SourceIPHistory", history);
    EXPECT_EQ(polyview::history_store::Load(key_, "SourceIPHistory"), history);
    EXPECT_TRUE(polyview::history_store::Load(key_, "DestinationIPHistory").isEmpty());
}

// Entries are stored as ItemN values under the section's group, starting at Item0.
TEST_F(HistoryStoreTest, LivesInTheVendorsPerUserFile) {
    polyview::history_store::Save(key_, "DestinationIPHistory", {"1.2.3.4"});
    QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Quellmark", "Flowtally");
    EXPECT_EQ(file.value("Plugins/poly_view/DestinationIPHistory/Item0").toString(), "1.2.3.4");
    EXPECT_TRUE(QFile::exists(dir_.path() + "/Quellmark/Flowtally.conf"));
}

// The items are written out of order and with an empty Item3. Load orders them by number, so
// Item10 comes after Item4, skips the empty text, and goes on past it.
TEST_F(HistoryStoreTest, LoadsInNumericOrderAndSkipsEmptyTexts) {
    {
        QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Quellmark", "Flowtally");
        file.beginGroup("Plugins/poly_view/SourceIPHistory");
        file.setValue("Item10", "k");
        file.setValue("Item2", "c");
        file.setValue("Item0", "a");
        file.setValue("Item1", "b");
        file.setValue("Item3", "");
        file.setValue("Item4", "e");
    }
    EXPECT_EQ(polyview::history_store::Load(key_, "SourceIPHistory"),
              QStringList({"a", "b", "c", "e", "k"}));
}

// Save overwrites only as many items as it is given and removes none, so the earlier Item1 and
// Item2 come back after "x".
TEST_F(HistoryStoreTest, SavingFewerEntriesLeavesHigherItems) {
    polyview::history_store::Save(key_, "SourceIPHistory", {"a", "b", "c"});
    polyview::history_store::Save(key_, "SourceIPHistory", {"x"});
    EXPECT_EQ(polyview::history_store::Load(key_, "SourceIPHistory"), QStringList({"x", "b", "c"}));
}

class ServicesListTest : public ::testing::Test {
  protected:
    // The directories mirror the layout that FilePath expects: two levels up from the program
    // folder, then config/ini.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath("root/bin/x"));
        ASSERT_TRUE(QDir(dir_.path()).mkpath("root/config/ini"));
        programDir_ = dir_.path() + "/root/bin/x";
    }
    // Each call replaces the file's content with the bytes exactly as given, line endings
    // included.
    void WriteServices(const QByteArray& text) {
        QFile file(dir_.path() + "/root/config/ini/application_services.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QTemporaryDir dir_;
    QString programDir_;
};

// Without a file, both protocols get the same seven defaults.
TEST_F(ServicesListTest, DefaultsWithoutFile) {
    const QStringList defaults = {"21=ftp",    "22=ssh",    "23=telnet", "80=http",
                                  "70=gopher", "443=shttp", "513=rlogin"};
    EXPECT_EQ(polyview::services_list::Load(programDir_, "tcp"), defaults);
    EXPECT_EQ(polyview::services_list::Load(programDir_, "udp"), defaults);
}

// FilePath appends the relative steps without resolving them, and a trailing slash on the program
// folder gives the same path.
TEST_F(ServicesListTest, PathIsTwoLevelsUpThenConfigIni) {
    EXPECT_EQ(polyview::services_list::FilePath("/opt/ft/bin/x"),
              "/opt/ft/bin/x/../../config/ini/application_services.ini");
    EXPECT_EQ(polyview::services_list::FilePath("/opt/ft/bin/x/"),
              "/opt/ft/bin/x/../../config/ini/application_services.ini");
}

// The section is matched without regard to case, and blanks around the key and the value are
// trimmed. An empty value is kept, the order follows the file, and CRLF endings split the lines
// like LF endings.
TEST_F(ServicesListTest, SectionInFileOrder) {
    WriteServices("[udp]\r\n53=domain\r\n[TCP]\r\n8080 = http-alt \r\n21=ftp\r\n25=\r\n7=echo\r\n");
    EXPECT_EQ(polyview::services_list::Load(programDir_, "tcp"),
              QStringList({"8080=http-alt", "21=ftp", "25=", "7=echo"}));
    EXPECT_EQ(polyview::services_list::Load(programDir_, "udp"), QStringList({"53=domain"}));
}

// A file without the section gives no lines, not the defaults.
TEST_F(ServicesListTest, MissingSectionGivesNoLines) {
    WriteServices("[tcp]\n21=ftp\n");
    EXPECT_TRUE(polyview::services_list::Load(programDir_, "udp").isEmpty());
}

// Indented entries are entries of their own, and a line has no length limit: a long name
// comes whole, and an "=" in it starts no entry.
TEST_F(ServicesListTest, IndentedAndLongLines) {
    const QByteArray longName(300, 'n');
    const struct {
        const char* id;
        QByteArray text;
        const char* protocol;
        QStringList lines;
    } cases[] = {
        {"indented.tcp",
         "[tcp]\n  21=ftp\n  22=ssh\n[udp]\n\t53=domain\n\t69=tftp\n",
         "tcp",
         {"21=ftp", "22=ssh"}},
        {"indented.udp",
         "[tcp]\n  21=ftp\n  22=ssh\n[udp]\n\t53=domain\n\t69=tftp\n",
         "udp",
         {"53=domain", "69=tftp"}},
        {"long", "[tcp]\n7000=" + longName + "\n", "tcp", {"7000=" + QString(longName)}},
        {"long.equals",
         "[tcp]\n7000=" + longName + "=9=x\n21=ftp\n",
         "tcp",
         {"7000=" + QString(longName) + "=9=x", "21=ftp"}},
    };
    // The file is rewritten for each case, and joining with '|' compares each list as one string,
    // so a mismatch prints both whole.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        WriteServices(c.text);
        EXPECT_EQ(polyview::services_list::Load(programDir_, c.protocol).join(u'|').toStdString(),
                  c.lines.join(u'|').toStdString());
    }
}

TEST(ServiceName, FirstLineOfTheSamePortWins) {
    const QStringList lines = {"21=ftp", "443=shttp", "21=ftp-data", "x=a=b", "noport"};
    EXPECT_EQ(polyview::services_list::NameForLine(lines, 1), "shttp");
    EXPECT_EQ(polyview::services_list::NameForLine(lines, 2), "ftp");
    EXPECT_EQ(polyview::services_list::NameForLine(lines, 3), "a=b");
    EXPECT_EQ(polyview::services_list::NameForLine(lines, 4), "");
    EXPECT_EQ(polyview::services_list::NameForLine(lines, -1), "");
}

// The whole part counts days from day zero and the fraction is the time of day, so .5 reads as
// noon. Combine reverses the split, even for a million days.
TEST(PickerValue, SplitsAndJoins) {
    EXPECT_EQ(polyview::picker_value::DateOf(0.0), QDate(1899, 12, 30));
    EXPECT_EQ(polyview::picker_value::TimeOf(38046.5), QTime(12, 0, 0));
    EXPECT_EQ(polyview::picker_value::DateOf(1000000.0), QDate(4637, 11, 26));
    EXPECT_EQ(polyview::picker_value::TimeOf(1000000.0), QTime(0, 0, 0));
    EXPECT_DOUBLE_EQ(polyview::picker_value::Combine(QDate(2004, 2, 29), QTime(12, 0, 0)), 38046.5);
    EXPECT_DOUBLE_EQ(polyview::picker_value::Combine(QDate(4637, 11, 26), QTime(0, 0)), 1000000.0);
}

}  // namespace
