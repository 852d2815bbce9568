// Windows text-mode translation, done the same way on every system: the files this system
// edits are Windows configuration files, so their on-disk form never depends on the host.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// What a text-mode read delivers for these bytes: every CR LF pair becomes LF.
std::string fromTextMode(std::string_view raw);

// The same conversion in place, for a buffer that was just read; a lone CR stays.
void fromTextModeInPlace(std::string& text);

// What a text-mode write puts on disk for this text: every LF becomes CR LF.
std::string toTextMode(std::string_view text);

}  // namespace platform
