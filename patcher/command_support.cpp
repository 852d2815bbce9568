/*
 * Helpers the command classes call while running: a guard against a search that missed, joining a
 * directory and a file name, and the -s signature test, which also steers the rest of the run when
 * it fails.
 */
#include "patcher/command_support.h"

#include "patcher/processor.h"
#include "signedfile/signed_text.h"

namespace patcher {

void requireFound(Processor& processor, int line, const char* function, const char* reason,
                  const char* details) {
    // A negative current position marks the last search as a miss. The error is handed to the
    // processor's runTimeError, and the tests see it arrive as the thrown message.
    if (processor.currentPosition() < 0) {
        processor.runTimeError(RunTimeException(line, function, reason, details, ""));
    }
}

std::string joinPath(const std::string& directory, std::string_view fileName) {
    std::string path = directory;
    path += '\\';
    path += fileName;
    return path;
}

bool signatureAccepted(Processor& processor, const std::string& path) {
    processor.log("    Check signature\n");
    std::int32_t crc = 0;
    int code = signedfile::checkSignedFile(path, crc);
    if (code == signedfile::kSignatureOk)
        return true;
    // Besides returning false, this sets the skip target to the end of the script and sets exit
    // code -3, which the driver returns.
    processor.state().skipTarget = kSkipToEndOfScript;
    processor.log("      CRC Error. Return code: ");
    processor.logNumber(code);
    processor.log(".\n");
    processor.state().exitCode = -3;
    return false;
}

}  // namespace patcher
