/*
 * Declares the viewer's command-line options and resolves them into paths and addresses. The
 * viewer counts as installed when an executable runner lies at ../../cgi-bin relative to the
 * program folder. That decides the defaults for the root, the runner and the server, while options
 * given on the command line always win. WebServerOf builds the server's address from a web server
 * configuration file, using a line-based reader of `key = value` settings.
 */
#include "suite/hostviewer/viewer_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace hostviewer {

namespace {

const QString RootName = QStringLiteral("root");
const QString PluginName = QStringLiteral("plugin");
const QString StoreName = QStringLiteral("store");
const QString ServerName = QStringLiteral("server");

// The value of `key = value` in lighttpd's configuration syntax, without quotes.
QString SettingOf(const QString& text, const QString& key) {
    // Multiline matching makes ^ and $ match at each line. The lazy capture stops before a closing
    // quote, trailing blanks or a '#' comment. Example: `server.port = "8080" # main` gives 8080.
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s*=\\s*\"?([^\"#]*?)\"?\\s*(#.*)?$")
                                      .arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    QString value;
    for (auto it = line.globalMatch(text); it.hasNext();)
        value = it.next().captured(1);  // the last one holds, as for lighttpd
    return value;
}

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
    parser.addOption({ServerName,
                      QStringLiteral("Web server that runs the report, \"http://host:port\"; "
                                     "empty: run the report runner here (default: the one the "
                                     "installed root's web/settings.conf sets up)."),
                      QStringLiteral("url")});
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
    // The root is the option if given, else the folder two levels above the program when
    // installed, else the current folder.
    options.root = parser.isSet(RootName) ? parser.value(RootName)
                   : installed            ? QDir::cleanPath(program.absoluteFilePath("../.."))
                                          : currentDir;
    options.runner =
        installed ? QDir::cleanPath(installedRunner) : program.absoluteFilePath("tabulon");
    // isSet decides, not the value, so an explicitly empty --server runs the runner here even when
    // installed. A viewer that is not installed never reads the settings file.
    options.server = parser.isSet(ServerName) ? parser.value(ServerName)
                     : installed
                         ? WebServerOf(QDir(options.root).absoluteFilePath("web/settings.conf"))
                         : QString();
    options.plugin = parser.value(PluginName);
    // The plug-in's fallback folder is ../lib from the program folder, whether installed or not.
    options.pluginDir = QDir::cleanPath(program.absoluteFilePath("../lib"));
    // The store follows the resolved root, so --root alone moves it too.
    options.store = parser.isSet(StoreName)
                        ? parser.value(StoreName)
                        : QDir(options.root).absoluteFilePath(QStringLiteral("data/flows.db"));
    return options;
}

QString WebServerOf(const QString& settingsFile) {
    QFile file(settingsFile);
    // A missing or unreadable file gives an empty address, and ReportRunner then runs the runner
    // locally.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QString host = SettingOf(text, QStringLiteral("server.bind"));
    // A server bound to every address is reached here through loopback.
    if (host.isEmpty() || host == u"0.0.0.0")
        host = QStringLiteral("127.0.0.1");
    else if (host == u"::" || host == u"[::]")
        host = QStringLiteral("[::1]");
    else if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    QString port = SettingOf(text, QStringLiteral("server.port"));
    if (port.isEmpty())
        port = QStringLiteral("80");
    const QString scheme = SettingOf(text, QStringLiteral("var.transport")) == u"https"
                               ? QStringLiteral("https")
                               : QStringLiteral("http");
    return scheme + QStringLiteral("://") + host + u':' + port;
}

}  // namespace hostviewer
