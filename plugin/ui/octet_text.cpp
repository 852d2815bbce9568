/*
 * Octet text is well formed when, with empty text read as the wildcard, it is the wildcard or a
 * sign and decimal digits that toInt accepts.
 */
#include "plugin/ui/octet_text.h"

namespace polyview::octet_text {

bool IsInteger(const QString& text) {
    if (text.isEmpty())
        return false;
    qsizetype digitsFrom = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (digitsFrom == text.size())
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    // The scan admits only a sign and digits, and toInt then refuses values outside int, e.g.
    // 3000000000.
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

QString ForReading(const QString& text) {
    return text.isEmpty() ? Wildcard : text;
}

bool IsWellFormed(const QString& text) {
    const QString octet = ForReading(text);
    return octet == Wildcard || IsInteger(octet);
}

}  // namespace polyview::octet_text
