// The list of recently used address texts that each address frame keeps: most recent first,
// no two entries equal ignoring letter case, and never more than HistoryLimit entries after
// an address was added.
#pragma once

#include <QString>
#include <QStringList>

namespace polyview::address_history {

inline constexpr int HistoryLimit = 20;

// Puts `text` in front unless it is already listed (then the list stays as it is) and drops
// the oldest entries beyond the limit.
void Add(QStringList& history, const QString& text);

}  // namespace polyview::address_history
