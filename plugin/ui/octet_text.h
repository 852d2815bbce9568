// How the address frame judges one octet's text: a wildcard, or a whole number in the form
// that the platform's integer conversion accepts. Anything else is a malformed octet.
#pragma once

#include <QString>

namespace polyview::octet_text {

inline const QString Wildcard = QStringLiteral("*");

// Decimal digits with an optional sign, within the range of a 32-bit integer.
bool IsInteger(const QString& text);

// The octet as it is read for a value: an empty text stands for the wildcard.
QString ForReading(const QString& text);

// True when the octet, as read, is the wildcard or a number.
bool IsWellFormed(const QString& text);

}  // namespace polyview::octet_text
