// INI files of the suite, read the way Windows reads its profile files: sections, "key=value"
// lines and whole-line comments, every entry in file order.
//
// Our own reader rather than a library's: Debian's libinih takes an indented line as the
// continuation of the previous value and cuts lines at 200 characters; libini_config trims
// and reads long values, but fails a whole file on a key of a thousand-odd characters and
// gives repeated keys back out of file order. A services file lists ports in display order,
// some more than once, and may indent its entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};

struct IniText {
    // Every "key=value" line in file order, repeated keys included; entries before the first
    // section header have an empty section.
    std::vector<IniEntry> entries;
    // The number (from 1) of the first line that is neither blank, a comment, a section
    // header nor a "key=value" line; 0 when there is none. Such lines are skipped.
    int firstBadLine = 0;
};

// Lines end at LF (a CR before it is a blank). Blanks around keys, values and section names
// are removed; a value is everything after the first "=" and may hold "=", ";" and "#".
// A line whose first non-blank character is ';' or '#' is a comment. No line length limit,
// no continuation lines. A leading UTF-8 byte order mark is skipped.
IniText parseIniText(std::string_view text);

// Reads the file (a path built with backslashes) in text mode; nullopt with errno set when
// it cannot be read.
std::optional<IniText> readIniFile(const std::string& windowsPath);

}  // namespace platform
