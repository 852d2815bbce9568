// Tests the signature block of each file named on the command line and prints the result code
// and the computed checksum: the signed-file test on its own, for timing against other tools.
#include <cstdio>

#include "signedfile/signed_text.h"

int main(int argc, char** argv) {
    int worst = 0;
    for (int i = 1; i < argc; ++i) {
        std::int32_t crc = 0;
        int code = signedfile::checkSignedFile(argv[i], crc);
        std::printf("%d %ld %s\n", code, static_cast<long>(crc), argv[i]);
        if (code != 0)
            worst = 1;
    }
    return worst;
}
