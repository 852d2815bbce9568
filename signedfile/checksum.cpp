#include "signedfile/checksum.h"

#include <array>

#include "signedfile/checksum_kernels.h"

namespace signedfile {
namespace kernels {
namespace {

// P(c) = a*c^3 + b*c^2 + d*c + e in 32-bit arithmetic.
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

std::uint32_t polynomialOf(unsigned char c) {
    return kTables.p[c];
}

void addPortable(ChecksumState& state, const unsigned char* data, std::size_t size) {
    // Branch-free: configuration text mixes blanks and characters too evenly for prediction.
    std::uint32_t sum = state.sum;
    std::uint32_t k = state.count;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t m = kTables.mask[data[i]];
        sum += (kTables.p[data[i]] ^ k) & m;
        k -= m;  // m is 0 or all ones: adds one for a significant character
    }
    state.sum = sum;
    state.count = k;
}

}  // namespace kernels

void Checksum::add(std::string_view text) {
    // Below a few vector widths the set-up of the vector loop costs more than it saves.
    constexpr std::size_t kVectorThreshold = 256;
    static const bool vectorised = kernels::vectorisedAvailable();
    kernels::ChecksumState state{sum_, count_};
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    if (vectorised && text.size() >= kVectorThreshold) {
        kernels::addVectorised(state, data, text.size());
    } else {
        kernels::addPortable(state, data, text.size());
    }
    sum_ = state.sum;
    count_ = state.count;
}

std::size_t Checksum::addFindingByte(std::string_view text, char byte) {
    static const bool vectorised = kernels::vectorisedAvailable();
    if (!vectorised) {
        add(text);
        return text.find(byte);
    }
    kernels::ChecksumState state{sum_, count_};
    std::size_t at = kernels::addVectorisedFindingByte(
        state, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
        static_cast<unsigned char>(byte));
    sum_ = state.sum;
    count_ = state.count;
    return at == text.size() ? std::string_view::npos : at;
}

std::int32_t checksum(std::string_view text) {
    Checksum sum;
    sum.add(text);
    return sum.value();
}

}  // namespace signedfile
