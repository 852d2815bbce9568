// What the host viewer is started with: the installation root the report runner works in, the
// report runner or the web server that runs it, the plug-in and the flow store whose adapters
// the dialog offers. The defaults follow where the viewer lies: installed in a root's
// desktop/bin/, that root, the web server its web/settings.conf sets up (whose user may write
// the root's output/, which the viewer's user may not) and data/flows.db; in a build tree, the
// current folder and the tabulon beside the viewer.
#pragma once

#include <QString>

class QCommandLineParser;

namespace hostviewer {

struct ViewerOptions {
    QString root;
    QString runner;
    QString server;  // "http://127.0.0.1:8080": the web server runs the report; empty: the runner
    QString plugin;  // a file name, looked for in pluginDir
    QString pluginDir;
    QString store;
};

// Declares the viewer's options (each takes "--opt value" or "--opt=value") and --help.
void AddViewerOptions(QCommandLineParser& parser);

// The options `parser` read, with the defaults for a viewer in `programDir` started in
// `currentDir`.
ViewerOptions ReadViewerOptions(const QCommandLineParser& parser, const QString& programDir,
                                const QString& currentDir);

// The address of the web server that a root's web/settings.conf sets up ("https://[::1]:8443"),
// as seen from this machine; empty when the file cannot be read.
QString WebServerOf(const QString& settingsFile);

}  // namespace hostviewer
