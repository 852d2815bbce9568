// The adapters the host viewer offers a report: those the flow store holds flows of, so that
// the operator chooses among adapters that have traffic, or the machine's own network adapters
// when there is no store to read. The report takes adapter names that are identifiers only.
#pragma once

#include <QString>
#include <QStringList>

namespace hostviewer {

struct AdapterChoice {
    QStringList names;
    // Why the machine's adapters are offered instead of the store's; empty when they are not.
    QString note;
};

// `store`: the flow store's name as the programs take it (a file or a clickhouse:// URL);
// empty when the viewer has none.
AdapterChoice ChooseAdapters(const QString& store);

// The names a report can take: letters, digits and "_", not starting with a digit.
QStringList ReportableAdapters(const QStringList& names);

}  // namespace hostviewer
