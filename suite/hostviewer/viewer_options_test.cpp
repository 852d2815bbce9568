/*
 * Checks how the host viewer's command line and the folder it lies in become ViewerOptions, and
 * how WebServerOf reads a root's settings file. The first test builds an installed layout in a
 * temporary folder: root/desktop/bin, an executable root/cgi-bin/Tabulon.exe and
 * root/web/settings.conf. It also builds a separate build/bin, then parses each case's arguments
 * from one of the two viewer folders. The second test writes settings texts into one file, and the
 * third checks the parser's error texts for bad arguments.
 */
#include "suite/hostviewer/viewer_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hostviewer {
namespace {

// One row of the table: the arguments, which of the two viewer folders to start from, and the
// expected fields. Only root, runner and store go through expand, so server and plugin are
// compared exactly as written.
struct Case {
    const char* id;
    QStringList arguments;
    bool installed;  // the viewer lies in ROOT/desktop/bin of a root with cgi-bin/Tabulon.exe
    // Expected values; "ROOT" stands for the installation root, "BIN" for the viewer's folder.
    QString root, runner, server, plugin, store;
};

TEST(ViewerOptions, TakesEveryOptionInBothFormsWithDefaultsFromWhereItLies) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + "/root";
    ASSERT_TRUE(QDir().mkpath(root + "/desktop/bin") && QDir().mkpath(root + "/cgi-bin") &&
                QDir().mkpath(dir.path() + "/build/bin"));
    QFile runner(root + "/cgi-bin/Tabulon.exe");
    ASSERT_TRUE(runner.open(QIODevice::WriteOnly));
    runner.close();
    ASSERT_TRUE(runner.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    ASSERT_TRUE(QDir().mkpath(root + "/web"));
    QFile settings(root + "/web/settings.conf");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("server.bind = \"127.0.0.1\"\nserver.port = 8080\n");
    settings.close();

    // The runner follows where the viewer lies, not --root: "separate" passes --root /r yet
    // expects ROOT/cgi-bin/Tabulon.exe. The store follows the root unless --store is given, so
    // "root.moves.store" gives /r/data/flows.db. An explicit empty --server overrides the server
    // the settings file sets up.
    const Case cases[] = {
        {"installed.defaults",
         {},
         true,
         "ROOT",
         "ROOT/cgi-bin/Tabulon.exe",
         "http://127.0.0.1:8080",
         "libPolyview.so",
         "ROOT/data/flows.db"},
        {"build.defaults",
         {},
         false,
         "/cwd",
         "BIN/tabulon",
         "",
         "libPolyview.so",
         "/cwd/data/flows.db"},
        {"separate",
         {"--root", "/r", "--store", "/s.db", "--plugin", "libX.so", "--server", "http://h:81"},
         true,
         "/r",
         "ROOT/cgi-bin/Tabulon.exe",
         "http://h:81",
         "libX.so",
         "/s.db"},
        {"equals",
         {"--root=/r", "--store=clickhouse://h:8123/db", "--plugin=libX.so", "--server=http://h"},
         false,
         "/r",
         "BIN/tabulon",
         "http://h",
         "libX.so",
         "clickhouse://h:8123/db"},
        {"server.empty.runs.here",
         {"--server="},
         true,
         "ROOT",
         "ROOT/cgi-bin/Tabulon.exe",
         "",
         "libPolyview.so",
         "ROOT/data/flows.db"},
        {"root.moves.store",
         {"--root=/r"},
         false,
         "/r",
         "BIN/tabulon",
         "",
         "libPolyview.so",
         "/r/data/flows.db"},
    };
    for (const Case& c : cases) {
        const QString bin = c.installed ? root + "/desktop/bin" : dir.path() + "/build/bin";
        const auto expand = [&](QString text) {
            return text.replace("ROOT", root).replace("BIN", bin);
        };
        QCommandLineParser parser;
        AddViewerOptions(parser);
        // parse() takes the first element as the program name, so one is put before the case's
        // arguments.
        ASSERT_TRUE(parser.parse(QStringList{"hostviewer"} + c.arguments)) << c.id;
        // "/cwd" is never created; the build-tree cases only expect it back as text in root and
        // store.
        const ViewerOptions o = ReadViewerOptions(parser, bin, "/cwd");
        EXPECT_EQ(o.root.toStdString(), expand(c.root).toStdString()) << c.id;
        EXPECT_EQ(o.runner.toStdString(), expand(c.runner).toStdString()) << c.id;
        EXPECT_EQ(o.server.toStdString(), c.server.toStdString()) << c.id;
        EXPECT_EQ(o.plugin.toStdString(), c.plugin.toStdString()) << c.id;
        // Every case expects the plug-in folder beside the viewer's, so ROOT/desktop/bin gives
        // ROOT/desktop/lib.
        EXPECT_EQ(o.pluginDir.toStdString(), QDir::cleanPath(bin + "/../lib").toStdString())
            << c.id;
        EXPECT_EQ(o.store.toStdString(), expand(c.store).toStdString()) << c.id;
    }
}

TEST(ViewerOptions, FindsTheWebServerOfARootsSettings) {
    const struct {
        const char* id;
        const char* settings;
        const char* server;
    } cases[] = {
        {"installed", "server.bind = \"127.0.0.1\"\nserver.port = 8080\n", "http://127.0.0.1:8080"},
        {"every.address", "server.bind = \"0.0.0.0\"\nserver.port = 80\n", "http://127.0.0.1:80"},
        {"https", "server.port = 8443\nvar.transport = \"https\"\n", "https://127.0.0.1:8443"},
        {"ipv6.any", "server.bind = \"::\"\nserver.port = 8080\n", "http://[::1]:8080"},
        {"ipv6", "  server.bind=\"2001:db8::1\"  # office\nserver.port = 81\n",
         "http://[2001:db8::1]:81"},
        {"last.holds", "server.port = 8080\n# server.port = 1\nserver.port = 9090\n",
         "http://127.0.0.1:9090"},
        {"no.port", "server.bind = \"192.0.2.7\"\n", "http://192.0.2.7:80"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        QFile file(dir.filePath("settings.conf"));
        // Truncate clears the previous case's longer text from the shared file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.settings);
        file.close();
        EXPECT_EQ(WebServerOf(file.fileName()).toStdString(), c.server) << c.id;
    }
    EXPECT_EQ(WebServerOf(dir.filePath("missing.conf")).toStdString(), "");
}

// "--stor" is refused although it begins "--store", so option names are not matched by prefix.
TEST(ViewerOptions, RefusesWhatItDoesNotKnow) {
    const struct {
        const char* id;
        QStringList arguments;
        QString error;
    } cases[] = {
        {"unknown", {"--stor=x"}, "Unknown option 'stor'."},
        {"missing.value", {"--root"}, "Missing value after '--root'."},
    };
    for (const auto& c : cases) {
        QCommandLineParser parser;
        AddViewerOptions(parser);
        EXPECT_FALSE(parser.parse(QStringList{"hostviewer"} + c.arguments)) << c.id;
        EXPECT_EQ(parser.errorText().toStdString(), c.error.toStdString()) << c.id;
    }
}

}  // namespace
}  // namespace hostviewer
