// Tests the signature block of each file named on the command line and prints the result code
// and the computed checksum: the signed-file test on its own, for timing against other tools.
// usage: signed_file_check [--loop portable|avx2|avx512|avx512-vbmi] FILE...
// --loop makes the checksum use that loop (it must be available); --loops lists the loops
// this processor has, the fastest first.
#include <cstdio>
#include <cstring>

#include "signedfile/checksum_kernels.h"
#include "signedfile/signed_text.h"

namespace kernels = signedfile::kernels;

int main(int argc, char** argv) {
    constexpr kernels::Kernel kAll[] = {kernels::Kernel::avx512, kernels::Kernel::avx512Vbmi,
                                        kernels::Kernel::avx2, kernels::Kernel::portable};
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--loops") == 0) {
        std::printf("%s", kernels::nameOf(kernels::fastest()));
        for (kernels::Kernel kernel : kAll) {
            if (kernels::available(kernel) && kernel != kernels::fastest())
                std::printf(" %s", kernels::nameOf(kernel));
        }
        std::printf("\n");
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--loop") == 0) {
        bool known = false;
        for (kernels::Kernel kernel : kAll) {
            if (std::strcmp(argv[2], kernels::nameOf(kernel)) == 0 && kernels::available(kernel)) {
                kernels::use(kernel);
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "no loop %s on this processor\n", argv[2]);
            return 2;
        }
        first = 3;
    }
    int worst = 0;
    for (int i = first; i < argc; ++i) {
        std::int32_t crc = 0;
        int code = signedfile::checkSignedFile(argv[i], crc);
        std::printf("%d %ld %s\n", code, static_cast<long>(crc), argv[i]);
        if (code != 0)
            worst = 1;
    }
    return worst;
}
