#include "suite/qxreportscommon/volume_format.h"

#include <array>

namespace qxreports {

std::string groupDigits(std::uint64_t number) {
    std::string digits = std::to_string(number);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += kDigitGroupSeparator;
        out += digits[i];
    }
    return out;
}

std::string decimalVolume(std::uint64_t bytes) {
    static constexpr std::array<const char*, 7> kUnits = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    std::size_t unit = 1;
    unsigned __int128 divisor = 1000;
    while (unit + 1 < kUnits.size() && bytes >= divisor * 1000) {
        divisor *= 1000;
        ++unit;
    }
    // Integer arithmetic, so that no value is shown rounded the wrong way by a binary fraction.
    // Three significant digits: the most decimals whose rounded value still has three digits
    // (9.995 kB is 10.0 kB, 999.5 kB is 1.00 MB).
    for (;; divisor *= 1000, ++unit) {
        for (int decimals = 2; decimals >= 0; --decimals) {
            unsigned __int128 scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
            unsigned __int128 scaled = (bytes * scale + divisor / 2) / divisor;
            if (scaled >= 1000 && !(decimals == 0 && unit + 1 == kUnits.size()))
                continue;
            std::string text = std::to_string(static_cast<std::uint64_t>(scaled / scale));
            if (decimals > 0) {
                std::string fraction = std::to_string(static_cast<std::uint64_t>(scaled % scale));
                text += '.' + std::string(decimals - fraction.size(), '0') + fraction;
            }
            return text + ' ' + kUnits[unit];
        }
    }
}

std::string percentText(unsigned tenths) {
    return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10) + '%';
}

}  // namespace qxreports
