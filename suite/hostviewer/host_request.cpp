/*
 * Builds the request text handed to a report. The host's adapters_list pair comes first, then the
 * kept request's other pairs when the whole text fits the capacity; otherwise it is a fresh
 * request for the past day.
 */
#include "suite/hostviewer/host_request.h"

#include <QDir>

#include "suite/hostviewer/adapter_choice.h"

namespace hostviewer {

QStringList LocalAdapters() {
    // Names of the entries under /sys/class/net, kept only where ReportableAdapters accepts them.
    return ReportableAdapters(QDir(QStringLiteral("/sys/class/net"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System));
}

QString AdaptersList(const QStringList& adapters) {
    return u'(' + adapters.join(u',') + u')';
}

RunReportRequest ForRunReport(const QString& lastRequest, const QStringList& adapters,
                              const QDateTime& now, qsizetype capacity) {
    const QString own = u'?' + QStringLiteral("adapters_list=") + AdaptersList(adapters);
    const auto fits = [capacity](const QString& text) {
        // Strictly less leaves a byte for the terminating NUL; e.g. capacity 4096 admits at most
        // 4095 bytes.
        return text.toLocal8Bit().size() < capacity;
    };
    RunReportRequest out;
    const qsizetype mark = lastRequest.indexOf(u'?');
    if (mark >= 0) {
        QStringList pairs = lastRequest.mid(mark + 1).split(u'&', Qt::SkipEmptyParts);
        // A kept adapters_list is removed, so the current adapters placed first are not repeated.
        pairs.removeIf([](const QString& pair) { return pair.startsWith(u"adapters_list="); });
        out.text = pairs.isEmpty() ? own : own + u'&' + pairs.join(u'&');
        if (fits(out.text))
            return out;
        out.droppedLastRequest = true;
    }
    // With no kept request, or one too long, the period runs from a day before now to now, e.g.
    // 20240301093005 to 20240302093005.
    const QString stamp = QStringLiteral("yyyyMMddHHmmss");
    out.text = own + QStringLiteral("&period_from=%1&period_to=%2")
                         .arg(now.addDays(-1).toString(stamp), now.toString(stamp));
    return out;
}

QString QueryOf(const QString& request) {
    const qsizetype mark = request.indexOf(u'?');
    return mark < 0 ? request : request.mid(mark + 1);
}

}  // namespace hostviewer
