/*
 * Maps a key path written the Windows way onto a QSettings object and reads or writes one history
 * section in it. Load and Save each open their own settings object through Open and enter the
 * section's group. Load then collects the values in item-number order; Save writes them as Item0
 * upward and calls sync before the object is destroyed.
 */
#include "plugin/ui/history_store.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace polyview::history_store {
namespace {

// The settings object and the group that stand for `keyPath`.
struct StoreLocation {
    // Held by unique_ptr because QSettings, a QObject, can be neither copied nor moved, and the
    // struct is returned by value.
    std::unique_ptr<QSettings> settings;
    // Stays empty on Windows, where the full key path is already in the settings object's name.
    QString group;
};

StoreLocation Open(const QString& keyPath) {
#ifdef Q_OS_WIN
    return {std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\") + keyPath,
                                        QSettings::NativeFormat),
            QString()};
#else
    // "SOFTWARE\Vendor\Product\Rest\Of\Key": the vendor and product name Qt's per-user file,
    // the rest of the key becomes the group inside it.
    QStringList parts = keyPath.split(u'\\', Qt::SkipEmptyParts);
    // Example: "SOFTWARE\V\P\X\Y" drops SOFTWARE, gives vendor V, product P and group "X/Y".
    if (!parts.isEmpty() && parts.front().compare(u"SOFTWARE", Qt::CaseInsensitive) == 0) {
        parts.removeFirst();
    }
    // Pads short paths: "SOFTWARE\V" gives vendor V, product Default and an empty group.
    while (parts.size() < 2)
        parts.append(QStringLiteral("Default"));
    const QString vendor = parts.takeFirst();
    const QString product = parts.takeFirst();
    return {
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, vendor, product),
        parts.join(u'/')};
#endif
}

QString SectionGroup(const StoreLocation& store, const QString& section) {
    // An empty group would otherwise leave a leading slash.
    return store.group.isEmpty() ? section : store.group + u'/' + section;
}

// Item numbers first, in numeric order; names of another form after them, by name.
bool ItemOrder(const QString& a, const QString& b) {
    // At most nine digits, so toInt cannot overflow. Item10 sorts after Item2, where plain string
    // order would put it first.
    static const QRegularExpression itemName(QStringLiteral("^Item(\\d{1,9})$"));
    const auto ma = itemName.match(a);
    const auto mb = itemName.match(b);
    // Exactly one name is an item name, and that one goes first.
    if (ma.hasMatch() != mb.hasMatch())
        return ma.hasMatch();
    if (ma.hasMatch()) {
        const int na = ma.captured(1).toInt();
        const int nb = mb.captured(1).toInt();
        if (na != nb)
            return na < nb;
    }
    // Ties such as Item01 and Item1 fall back to string order, which keeps the ordering strict for
    // std::sort.
    return a < b;
}

}  // namespace

QStringList Load(const QString& keyPath, const QString& section) {
    StoreLocation store = Open(keyPath);
    store.settings->beginGroup(SectionGroup(store, section));
    QStringList names = store.settings->childKeys();
    std::sort(names.begin(), names.end(), ItemOrder);
    QStringList history;
    for (const QString& name : names) {
        const QString text = store.settings->value(name).toString();
        // Empty values are dropped, so the result has no blank entries even when stored items are
        // blank.
        if (!text.isEmpty())
            history.append(text);
    }
    return history;
}

void Save(const QString& keyPath, const QString& section, const QStringList& history) {
    StoreLocation store = Open(keyPath);
    store.settings->beginGroup(SectionGroup(store, section));
    for (qsizetype i = 0; i < history.size(); ++i) {
        store.settings->setValue(QStringLiteral("Item%1").arg(i), history[i]);
    }
    store.settings->endGroup();
    // Writes the changes out now rather than leaving it to the object's destruction.
    store.settings->sync();
}

}  // namespace polyview::history_store
