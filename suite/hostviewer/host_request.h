// The requests the host viewer keeps and hands on: what it passes to a report's RunReport
// (the last request of the report, or a first one covering the last day, always with the
// adapters the machine has) and what it passes to the report runner.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "plugin/polyview_exports.h"

namespace hostviewer {

// The machine's network adapters whose names a report can take ("(eth0,lo)" lists only
// names made of letters, digits and "_" not starting with a digit).
QStringList LocalAdapters();

// "(name,name,...)".
QString AdaptersList(const QStringList& adapters);

// What the host viewer hands to RunReport.
struct RunReportRequest {
    QString text;
    // The kept request was left out: with the adapters it would not fit the plug-in's buffer.
    bool droppedLastRequest = false;
};

// The text for RunReport. The host's own adapters_list pair comes first, since a request
// string ends at a blank and a kept value may hold one; then the pairs of `lastRequest` (from
// its "?" on, without any adapters_list pair) when the whole text fits in `capacity` bytes of
// the local 8-bit encoding with its NUL, otherwise a request for the day before `now`.
RunReportRequest ForRunReport(const QString& lastRequest, const QStringList& adapters,
                              const QDateTime& now, qsizetype capacity = PolyviewRequestCapacity);

// The query of a produced request, without the runner's path and the "?".
QString QueryOf(const QString& request);

}  // namespace hostviewer
