// The destination services offered for tcp and udp: lines "port=name" read from the suite's
// services file, in file order, or a fixed default list when there is no such file.
#pragma once

#include <QString>
#include <QStringList>

namespace polyview::services_list {

// Where the services file lies, written the Windows way, relative to the directory of the
// running program's executable.
inline const QString RelativeFilePath =
    QStringLiteral("..\\..\\config\\ini\\application_services.ini");

// The path of the services file for a program in `programDir` (the directory of the
// executable, native form, with or without a trailing separator).
QString FilePath(const QString& programDir);

// The lines of the section `protocol` ("tcp" or "udp") of the services file of a program in
// `programDir`, or the default lines when the file does not exist. A file without the
// section gives no lines.
QStringList Load(const QString& programDir, const QString& protocol);

// The service name that double-clicking line `row` gives: the value of the first line whose
// port equals that line's port, ignoring letter case.
QString NameForLine(const QStringList& lines, int row);

}  // namespace polyview::services_list
