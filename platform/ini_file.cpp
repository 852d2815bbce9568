/*
 * Splits INI text into lines and files each key=value line under the section name last seen, which
 * is the only state kept between lines. Lines that fit no form are skipped, and only the number of
 * the first one is kept. readIniFile reads the file through text-mode translation and then parses
 * the result.
 */
#include "platform/ini_file.h"

#include "platform/text_mode_file.h"

namespace platform {

namespace {

// CR is a blank, so trimming also strips the CR of a CR LF line end.
constexpr std::string_view Blanks = " \t\r\n\v\f";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    // For example, "  a b \r" gives first 2 and last non-blank 4, so the result is substr(2, 3),
    // which is "a b".
    return s.substr(first, s.find_last_not_of(Blanks) - first + 1);
}

}  // namespace

IniText parseIniText(std::string_view text) {
    if (text.starts_with(ByteOrderMark))
        text.remove_prefix(ByteOrderMark.size());
    IniText result;
    std::string section;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line without an LF uses up the rest of the text, and that ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // A '[' line with no ']' is not searched for '=' and falls through to be counted as bad.
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close != std::string_view::npos) {
                // A ']' is always found at index 1 or later, so close - 1 cannot wrap; "[ udp ]"
                // gives "udp".
                section = trimmed(line.substr(1, close - 1));
                continue;
            }
        } else if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
            result.entries.push_back(IniEntry{section, std::string(trimmed(line.substr(0, eq))),
                                              std::string(trimmed(line.substr(eq + 1)))});
            continue;
        }
        // Later bad lines are skipped without changing the number already kept.
        if (result.firstBadLine == 0)
            result.firstBadLine = number;
    }
    return result;
}

std::optional<IniText> readIniFile(const std::string& windowsPath) {
    const std::optional<std::string> text = readTextFile(windowsPath);
    if (!text)
        return std::nullopt;
    return parseIniText(*text);
}

}  // namespace platform
