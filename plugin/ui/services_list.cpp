/*
 * Finds and reads the services file and turns a chosen row into a service name. FilePath builds
 * the file's location from the program directory, and Load reads the protocol's section there or
 * falls back to the default list. NameForLine works on the list that Load returned, so a row index
 * follows that list's order.
 */
#include "plugin/ui/services_list.h"

#include <QFileInfo>

#include "platform/ini_file.h"
#include "platform/native_path.h"

namespace polyview::services_list {
namespace {

const QStringList DefaultLines = {QStringLiteral("21=ftp"),    QStringLiteral("22=ssh"),
                                  QStringLiteral("23=telnet"), QStringLiteral("80=http"),
                                  QStringLiteral("70=gopher"), QStringLiteral("443=shttp"),
                                  QStringLiteral("513=rlogin")};

// A line without '=' is taken whole as its port, and ValueOf gives it an empty name.
QString PortOf(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

QString ValueOf(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

}  // namespace

QString FilePath(const QString& programDir) {
    QString dir = programDir;
    // The relative path starts with "..", so the directory must end in a separator first. For
    // example, "C:/prog" becomes "C:/prog\" before the two are joined and passed to
    // platform::nativePath.
    if (!dir.endsWith(u'/') && !dir.endsWith(u'\\'))
        dir += u'\\';
    return QString::fromStdString(platform::nativePath((dir + RelativeFilePath).toStdString()));
}

QStringList Load(const QString& programDir, const QString& protocol) {
    const QString path = FilePath(programDir);
    if (!QFileInfo::exists(path))
        return DefaultLines;
    QStringList lines;
    const auto ini = platform::readIniFile(path.toStdString());
    // A file that exists but cannot be read gives an empty list, not the defaults.
    if (!ini)
        return lines;
    for (const platform::IniEntry& entry : ini->entries) {
        // Section names of Windows INI files do not depend on letter case.
        if (protocol.compare(QString::fromStdString(entry.section), Qt::CaseInsensitive) == 0)
            lines.append(QString::fromStdString(entry.key + '=' + entry.value));
    }
    return lines;
}

QString NameForLine(const QStringList& lines, int row) {
    if (row < 0 || row >= lines.size())
        return QString();
    const QString port = PortOf(lines[row]);
    // Because the first line with an equal port wins, a duplicated port always names its first
    // entry. For example, with "80=http" and "80=www", row 1 gives "http".
    for (const QString& line : lines) {
        if (PortOf(line).compare(port, Qt::CaseInsensitive) == 0)
            return ValueOf(line);
    }
    return QString();
}

}  // namespace polyview::services_list
