// What the host viewer is started with: the installation root the report runner works in, the
// report runner, the plug-in and the flow store whose adapters the dialog offers. The defaults
// follow where the viewer lies: installed in a root's desktop/bin/, that root, its
// cgi-bin/Tabulon.exe and data/flows.db; in a build tree, the current folder and the tabulon
// beside the viewer.
#pragma once

#include <QString>

class QCommandLineParser;

namespace hostviewer {

struct ViewerOptions {
    QString root;
    QString runner;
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

}  // namespace hostviewer
