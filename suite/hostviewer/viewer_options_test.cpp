#include "suite/hostviewer/viewer_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hostviewer {
namespace {

struct Case {
    const char* id;
    QStringList arguments;
    bool installed;  // the viewer lies in ROOT/desktop/bin of a root with cgi-bin/Tabulon.exe
    // Expected values; "ROOT" stands for the installation root, "BIN" for the viewer's folder.
    QString root, runner, plugin, store;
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

    const Case cases[] = {
        {"installed.defaults",
         {},
         true,
         "ROOT",
         "ROOT/cgi-bin/Tabulon.exe",
         "libPolyview.so",
         "ROOT/data/flows.db"},
        {"build.defaults",
         {},
         false,
         "/cwd",
         "BIN/tabulon",
         "libPolyview.so",
         "/cwd/data/flows.db"},
        {"separate",
         {"--root", "/r", "--store", "/s.db", "--plugin", "libX.so"},
         true,
         "/r",
         "ROOT/cgi-bin/Tabulon.exe",
         "libX.so",
         "/s.db"},
        {"equals",
         {"--root=/r", "--store=clickhouse://h:8123/db", "--plugin=libX.so"},
         false,
         "/r",
         "BIN/tabulon",
         "libX.so",
         "clickhouse://h:8123/db"},
        {"root.moves.store",
         {"--root=/r"},
         false,
         "/r",
         "BIN/tabulon",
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
        ASSERT_TRUE(parser.parse(QStringList{"hostviewer"} + c.arguments)) << c.id;
        const ViewerOptions o = ReadViewerOptions(parser, bin, "/cwd");
        EXPECT_EQ(o.root.toStdString(), expand(c.root).toStdString()) << c.id;
        EXPECT_EQ(o.runner.toStdString(), expand(c.runner).toStdString()) << c.id;
        EXPECT_EQ(o.plugin.toStdString(), c.plugin.toStdString()) << c.id;
        EXPECT_EQ(o.pluginDir.toStdString(), QDir::cleanPath(bin + "/../lib").toStdString())
            << c.id;
        EXPECT_EQ(o.store.toStdString(), expand(c.store).toStdString()) << c.id;
    }
}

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
