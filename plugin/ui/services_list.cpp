#include "plugin/ui/services_list.h"

#include <QFile>
#include <QFileInfo>

#include <ini.h>

#include "platform/native_path.h"

namespace polyview::services_list {
namespace {

const QStringList DefaultLines = {QStringLiteral("21=ftp"),    QStringLiteral("22=ssh"),
                                  QStringLiteral("23=telnet"), QStringLiteral("80=http"),
                                  QStringLiteral("70=gopher"), QStringLiteral("443=shttp"),
                                  QStringLiteral("513=rlogin")};

struct SectionReader {
    QString section;
    QStringList lines;
};

int OnIniValue(void* user, const char* section, const char* name, const char* value) {
    auto* reader = static_cast<SectionReader*>(user);
    // Section names of Windows INI files do not depend on letter case.
    if (reader->section.compare(QString::fromUtf8(section), Qt::CaseInsensitive) == 0) {
        reader->lines.append(QString::fromUtf8(name) + u'=' + QString::fromUtf8(value).trimmed());
    }
    return 1;
}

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
    if (!dir.endsWith(u'/') && !dir.endsWith(u'\\'))
        dir += u'\\';
    return QString::fromStdString(platform::nativePath((dir + RelativeFilePath).toStdString()));
}

QStringList Load(const QString& programDir, const QString& protocol) {
    const QString path = FilePath(programDir);
    if (!QFileInfo::exists(path))
        return DefaultLines;
    SectionReader reader{protocol, {}};
    ini_parse(QFile::encodeName(path).constData(), OnIniValue, &reader);
    return reader.lines;
}

QString NameForLine(const QStringList& lines, int row) {
    if (row < 0 || row >= lines.size())
        return QString();
    const QString port = PortOf(lines[row]);
    for (const QString& line : lines) {
        if (PortOf(line).compare(port, Qt::CaseInsensitive) == 0)
            return ValueOf(line);
    }
    return QString();
}

}  // namespace polyview::services_list
