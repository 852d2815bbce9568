#include "suite/hostviewer/host_request.h"

#include <QDir>
#include <QRegularExpression>

namespace hostviewer {

QStringList LocalAdapters() {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QStringList adapters;
    const QStringList names = QDir(QStringLiteral("/sys/class/net"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        if (identifier.match(name).hasMatch())
            adapters.append(name);
    }
    return adapters;
}

QString AdaptersList(const QStringList& adapters) {
    return u'(' + adapters.join(u',') + u')';
}

QString ForRunReport(const QString& lastRequest, const QStringList& adapters,
                     const QDateTime& now) {
    QString query;
    const qsizetype mark = lastRequest.indexOf(u'?');
    if (mark >= 0) {
        QStringList pairs = lastRequest.mid(mark + 1).split(u'&', Qt::SkipEmptyParts);
        pairs.removeIf([](const QString& pair) { return pair.startsWith(u"adapters_list="); });
        query = pairs.join(u'&');
    } else {
        const QString stamp = QStringLiteral("yyyyMMddHHmmss");
        query = QStringLiteral("period_from=%1&period_to=%2")
                    .arg(now.addDays(-1).toString(stamp), now.toString(stamp));
    }
    if (!query.isEmpty())
        query += u'&';
    return u'?' + query + QStringLiteral("adapters_list=") + AdaptersList(adapters);
}

QString QueryOf(const QString& request) {
    const qsizetype mark = request.indexOf(u'?');
    return mark < 0 ? request : request.mid(mark + 1);
}

}  // namespace hostviewer
