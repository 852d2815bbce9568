// The per-user store of the address histories. A history lives under a key path written the
// Windows way ("SOFTWARE\Vendor\Product\..."), one section per history, one text value per
// entry named Item0, Item1, ... with Item0 the most recent. On Windows this is the registry
// under HKEY_CURRENT_USER; elsewhere it is Qt's per-user settings file of the vendor and
// product named in the key path.
#pragma once

#include <QString>
#include <QStringList>

namespace polyview::history_store {

// The texts of the section in the numeric order of their item numbers; empty texts are left
// out. A missing section gives an empty list.
QStringList Load(const QString& keyPath, const QString& section);

// Writes the entries as Item0 upwards, replacing values of the same name. Values with higher
// numbers that are already stored are left as they are.
void Save(const QString& keyPath, const QString& section, const QStringList& history);

}  // namespace polyview::history_store
