// The requests the host viewer keeps and hands on: what it passes to a report's RunReport
// (the last request of the report, or a first one covering the last day, always with the
// adapters the machine has) and what it passes to the report runner.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace hostviewer {

// The machine's network adapters whose names a report can take ("(eth0,lo)" lists only
// names made of letters, digits and "_" not starting with a digit).
QStringList LocalAdapters();

// "(name,name,...)".
QString AdaptersList(const QStringList& adapters);

// The text for RunReport: the query of `lastRequest` (from its "?" on, without any
// adapters_list pair) or, when there is none yet, a request for the day before `now`;
// the adapters list is appended.
QString ForRunReport(const QString& lastRequest, const QStringList& adapters, const QDateTime& now);

// The query of a produced request, without the runner's path and the "?".
QString QueryOf(const QString& request);

}  // namespace hostviewer
