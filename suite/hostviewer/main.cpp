// hostviewer: loads the Poly-View report plug-in by name, lists the report and runs it: the
// plug-in's dialog turns the last request into a new one, which the report runner tabulon
// (when there is one) turns into a page that is then opened.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <memory>

#include "suite/hostviewer/host_window.h"
#include "suite/hostviewer/report_plugin.h"
#include "suite/hostviewer/report_runner.h"
#include "suite/hostviewer/viewer_options.h"

using hostviewer::HostWindow;
using hostviewer::ReportPlugin;
using hostviewer::ReportRunner;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellmark"));
    QCoreApplication::setApplicationName(QStringLiteral("HostViewer"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Flowtally"));

    QCommandLineParser parser;
    hostviewer::AddViewerOptions(parser);
    parser.process(app);
    const hostviewer::ViewerOptions options = hostviewer::ReadViewerOptions(
        parser, QCoreApplication::applicationDirPath(), QDir::currentPath());

    auto plugin = std::make_shared<ReportPlugin>(options.plugin.toStdString(),
                                                 options.pluginDir.toStdString());
    HostWindow window(plugin, ReportRunner(options.runner, options.root, options.server),
                      options.store);
    window.resize(window.sizeHint().expandedTo(QSize(640, 260)));
    window.show();
    return app.exec();
}
