#include "suite/hostviewer/viewer_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace hostviewer {

namespace {

const QString RootName = QStringLiteral("root");
const QString PluginName = QStringLiteral("plugin");
const QString StoreName = QStringLiteral("store");

}  // namespace

void AddViewerOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Runs the Flowtally Poly-View report."));
    parser.addHelpOption();
    parser.addOption({RootName,
                      QStringLiteral("Installation root the report runner writes its pages "
                                     "under (default: the root the viewer is installed in, "
                                     "else the current folder)."),
                      QStringLiteral("dir")});
    parser.addOption({PluginName, QStringLiteral("File name of the report plug-in."),
                      QStringLiteral("file"), QStringLiteral("libPolyview.so")});
    parser.addOption({StoreName,
                      QStringLiteral("Flow store whose adapters the report offers (default: "
                                     "data/flows.db of the root)."),
                      QStringLiteral("store")});
}

ViewerOptions ReadViewerOptions(const QCommandLineParser& parser, const QString& programDir,
                                const QString& currentDir) {
    const QDir program(programDir);
    // An installed viewer lies in ROOT/desktop/bin, beside ROOT/cgi-bin.
    const QString installedRunner = program.absoluteFilePath("../../cgi-bin/Tabulon.exe");
    const bool installed = QFileInfo(installedRunner).isExecutable();

    ViewerOptions options;
    options.root = parser.isSet(RootName) ? parser.value(RootName)
                   : installed            ? QDir::cleanPath(program.absoluteFilePath("../.."))
                                          : currentDir;
    options.runner =
        installed ? QDir::cleanPath(installedRunner) : program.absoluteFilePath("tabulon");
    options.plugin = parser.value(PluginName);
    options.pluginDir = QDir::cleanPath(program.absoluteFilePath("../lib"));
    options.store = parser.isSet(StoreName)
                        ? parser.value(StoreName)
                        : QDir(options.root).absoluteFilePath(QStringLiteral("data/flows.db"));
    return options;
}

}  // namespace hostviewer
