// The values one patcher run shares between the driver, the run loop and the commands: the
// option -s, the exit code, the skip target and where print writes.
#pragma once

#include <cstdio>

namespace patcher {

// Skip targets that no command bears as its name: skipping to them passes over the rest of
// the script. Both spellings are in use by the commands that end a run early.
inline constexpr const char* kSkipToEndOfScript = "not existed command";
inline constexpr const char* kSkipToEndOfScriptOnFound = "not exitsted command";
// The name of the block-end command, where a skip out of a block resumes.
inline constexpr const char* kBlockEndName = "}";

struct RunState {
    bool checkSignatures = false;
    int exitCode = 0;
    // Name of the command a skip runs forward to; null while commands run normally.
    const char* skipTarget = nullptr;
    std::FILE* console = stdout;
};

}  // namespace patcher
