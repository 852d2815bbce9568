/*
 * Puts an address at the front of a history, skipping case-insensitive duplicates and trimming to
 * HistoryLimit.
 */
#include "plugin/ui/address_history.h"

namespace polyview::address_history {

void Add(QStringList& history, const QString& text) {
    if (history.contains(text, Qt::CaseInsensitive))
        return;
    history.prepend(text);
    while (history.size() > HistoryLimit)
        history.removeLast();
}

}  // namespace polyview::address_history
