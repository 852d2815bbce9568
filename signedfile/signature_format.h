// The fixed texts of the signature block that the patcher writes into every file it saves and
// that the report tests on its template. One set for the whole system: change them and every
// signed file in the field stops testing.
#pragma once

#include <string_view>

namespace signedfile {

// Opens the block: digits and hyphens, ending in an underscore, 87 characters.
inline constexpr std::string_view kBeginMarker =
    "---4729-8316-0592-7743-1168-5037-9821-6604-2275-8950-3149-7016-5583-0437-6928-1372-85-_";

// Closes the block: digits and hyphens, 78 characters. It starts with a hyphen so that the
// checksum digits before it end where it begins.
inline constexpr std::string_view kEndMarker =
    "--6152-0984-3307-7461-2839-5516-9073-4420-1795-8638-0251-3964-7187-5402-9310--";

// Optional place holder: when a file holds it, the block is written right after it.
inline constexpr std::string_view kAnchorTag = "QXSIGNATUREANCHOR=";

static_assert(kBeginMarker.size() == 87);
static_assert(kEndMarker.size() == 78);
static_assert(kAnchorTag.size() == 18);

}  // namespace signedfile
