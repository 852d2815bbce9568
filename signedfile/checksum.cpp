#include "signedfile/checksum.h"

#include <array>

namespace signedfile {
namespace {

// P(c) = a*c^3 + b*c^2 + d*c + e in 32-bit arithmetic; zero for characters that do not count.
constexpr std::uint32_t polynomial(std::uint32_t c) {
    return 0x9E3779B1u * c * c * c + 0x85EBCA77u * c * c + 0xC2B2AE3Du * c + 0x27D4EB2Fu;
}

struct Tables {
    std::array<std::uint32_t, 256> p{};
    std::array<std::uint32_t, 256> mask{};  // all ones for a significant character, else 0
};

constexpr Tables makeTables() {
    Tables t;
    for (unsigned c = 0; c < 256; ++c) {
        bool significant = isSignificant(static_cast<char>(c));
        t.p[c] = significant ? polynomial(c) : 0;
        t.mask[c] = significant ? 0xFFFFFFFFu : 0;
    }
    return t;
}

constexpr Tables kTables = makeTables();

}  // namespace

void Checksum::add(std::string_view text) {
    // Branch-free: configuration text mixes blanks and characters too evenly for prediction.
    std::uint32_t sum = sum_;
    std::uint32_t k = count_;
    for (unsigned char c : text) {
        std::uint32_t m = kTables.mask[c];
        sum += (kTables.p[c] ^ k) & m;
        k -= m;  // m is 0 or all ones: adds one for a significant character
    }
    sum_ = sum;
    count_ = k;
}

std::int32_t checksum(std::string_view text) {
    Checksum sum;
    sum.add(text);
    return sum.value();
}

}  // namespace signedfile
