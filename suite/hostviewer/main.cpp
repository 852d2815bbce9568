// hostviewer: loads the Poly-View report plug-in by name, lists the report and runs it: the
// plug-in's dialog turns the last request into a new one, which the report runner tabulon
// (when it is built) turns into a page that is then opened.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <memory>

#include "suite/hostviewer/host_window.h"
#include "suite/hostviewer/report_plugin.h"
#include "suite/hostviewer/report_runner.h"

using hostviewer::HostWindow;
using hostviewer::ReportPlugin;
using hostviewer::ReportRunner;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellmark"));
    QCoreApplication::setApplicationName(QStringLiteral("HostViewer"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Flowtally"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Runs the Flowtally Poly-View report."));
    options.addHelpOption();
    const QCommandLineOption rootOption(
        QStringLiteral("root"),
        QStringLiteral("Installation root the report runner writes its pages under."),
        QStringLiteral("dir"), QDir::currentPath());
    const QCommandLineOption pluginOption(QStringLiteral("plugin"),
                                          QStringLiteral("File name of the report plug-in."),
                                          QStringLiteral("file"), QStringLiteral("libPolyview.so"));
    options.addOption(rootOption);
    options.addOption(pluginOption);
    options.process(app);

    const QString binDir = QCoreApplication::applicationDirPath();
    auto plugin =
        std::make_shared<ReportPlugin>(options.value(pluginOption).toStdString(),
                                       QDir(binDir + "/../lib").absolutePath().toStdString());
    HostWindow window(plugin, ReportRunner(binDir + "/tabulon", options.value(rootOption)));
    window.resize(640, 260);
    window.show();
    return app.exec();
}
