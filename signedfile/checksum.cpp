#include "signedfile/checksum.h"

#include <array>
#include <atomic>
#include <cstring>

#include "signedfile/checksum_kernels.h"

namespace signedfile {
namespace kernels {
namespace {

constexpr std::uint32_t polynomial(std::uint32_t c) {
    return kP3 * c * c * c + kP2 * c * c + kP1 * c + kP0;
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

std::size_t addPortable(ChecksumState& state, const unsigned char* data, std::size_t size,
                        int findByte) {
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
    if (findByte < 0)
        return size;
    const void* hit = std::memchr(data, findByte, size);
    return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data) : size;
}

bool available(Kernel kernel) {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    switch (kernel) {
        case Kernel::portable:
            return true;
        case Kernel::avx2:
            return __builtin_cpu_supports("avx2");
        case Kernel::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                   __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
        case Kernel::avx512Vbmi:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
                   __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }
    return false;
#else
    return kernel == Kernel::portable;
#endif
}

namespace {

std::atomic<Kernel>& chosen() {
    // Measured on an AMD EPYC (Zen 4) over a 200 MB configuration in 256 KiB pieces in the
    // cache, the loop alone (each piece's best of seven runs, the loops taking turns, so that
    // other work on the machine does not count): the VBMI2 loop 18 to 21 ms, the VBMI one 7 to
    // 9 % slower, the AVX2 loop 31 to 35 ms, the portable one 100 to 116 ms. The AVX-512 loops
    // run 512-bit operations as two halves there and still win, since a table lookup does the
    // work of three multiplications on every character.
    static std::atomic<Kernel> kernel = available(Kernel::avx512)       ? Kernel::avx512
                                        : available(Kernel::avx512Vbmi) ? Kernel::avx512Vbmi
                                        : available(Kernel::avx2)       ? Kernel::avx2
                                                                        : Kernel::portable;
    return kernel;
}

}  // namespace

Kernel fastest() {
    return chosen().load(std::memory_order_relaxed);
}

void use(Kernel kernel) {
    chosen().store(available(kernel) ? kernel : Kernel::portable, std::memory_order_relaxed);
}

const char* nameOf(Kernel kernel) {
    switch (kernel) {
        case Kernel::avx2:
            return "avx2";
        case Kernel::avx512:
            return "avx512";
        case Kernel::avx512Vbmi:
            return "avx512-vbmi";
        case Kernel::portable:
            break;
    }
    return "portable";
}

std::size_t add(Kernel kernel, ChecksumState& state, const unsigned char* data, std::size_t size,
                int findByte) {
    switch (kernel) {
        case Kernel::avx512:
            return addAvx512(state, data, size, findByte);
        case Kernel::avx512Vbmi:
            return addAvx512Vbmi(state, data, size, findByte);
        case Kernel::avx2:
            return addAvx2(state, data, size, findByte);
        case Kernel::portable:
            break;
    }
    return addPortable(state, data, size, findByte);
}

}  // namespace kernels

void Checksum::add(std::string_view text) {
    // Below a few vector widths the set-up of a vector loop costs more than it saves.
    constexpr std::size_t kVectorThreshold = 256;
    kernels::ChecksumState state{sum_, count_};
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    kernels::add(text.size() >= kVectorThreshold ? kernels::fastest() : kernels::Kernel::portable,
                 state, data, text.size());
    sum_ = state.sum;
    count_ = state.count;
}

std::size_t Checksum::addFindingByte(std::string_view text, char byte) {
    kernels::ChecksumState state{sum_, count_};
    std::size_t at =
        kernels::add(kernels::fastest(), state, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), static_cast<unsigned char>(byte));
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
