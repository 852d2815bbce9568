// The patcher run from start to end: command line, progress lines on the console, parsing the
// script, running it against a processor, and turning every way out into an exit code.
#pragma once

namespace patcher {

// Returns the exit code as the program reports it: 0, -3 (a signature test failed), -1 (an
// exception ended the run) or 1 (wrong arguments).
int runPatcher(int argc, char** argv);

}  // namespace patcher
