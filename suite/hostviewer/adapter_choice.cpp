/*
 * Decides which adapter names the viewer offers. It uses the names the flow store lists when the
 * store opens read-only; otherwise it uses the machine's own adapters together with a note giving
 * the error. In both cases only names matching an identifier pattern are kept.
 */
#include "suite/hostviewer/adapter_choice.h"

#include <QRegularExpression>

#include <exception>
#include <string>

#include "suite/flowstore/flow_store.h"
#include "suite/hostviewer/host_request.h"

namespace hostviewer {

AdapterChoice ChooseAdapters(const QString& store) {
    if (store.isEmpty())
        return {LocalAdapters(), {}};
    try {
        const auto opened =
            flowstore::openFlowStore(store.toStdString(), flowstore::OpenMode::ReadOnly);
        QStringList names;
        for (const std::string& name : opened->adapters())
            names.append(QString::fromStdString(name));
        return {ReportableAdapters(names), {}};
    } catch (const std::exception& error) {
        return {LocalAdapters(), QStringLiteral("Adapters of this machine offered: the flow "
                                                "store %1 cannot be read (%2).")
                                     .arg(store, QString::fromStdString(error.what()))};
    }
}

QStringList ReportableAdapters(const QStringList& names) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QStringList reportable;
    for (const QString& name : names) {
        if (identifier.match(name).hasMatch())
            reportable.append(name);
    }
    return reportable;
}

}  // namespace hostviewer
