/*
 * Runs the block and flow commands. Push and pop pass the script line to the processor's state
 * saving. The skip and exit commands read the last search result and set the run state's skip
 * target, which passes over later commands.
 */
#include "patcher/flow_commands.h"

#include "patcher/processor.h"

namespace patcher {
namespace {

bool found(Processor& p) {
    // A non-negative current position counts as found; a search that failed leaves -1.
    return p.currentPosition() >= 0;
}

}  // namespace

int SFPush::run(Processor& p) {
    p.log("Push processor state ... ");
    p.push(line);
    p.log(" Done\n");
    return 0;
}

int SFPop::run(Processor& p) {
    p.log("Pop processor state ... ");
    p.pop(line);
    p.log(" Done\n");
    return 0;
}

int SFSkipIfFound::run(Processor& p) {
    p.log("Skip if found ... ");
    if (found(p)) {
        // A skip stops at the block end, while the exit commands set end-of-script targets
        // instead, with a different target for each of the two cases.
        p.state().skipTarget = kBlockEndName;
        p.log(" Skip. Done\n");
    } else {
        p.log(" No skip. Done\n");
    }
    return 0;
}

int SFSkipIfNotFound::run(Processor& p) {
    p.log("Skip if found ... ");
    if (!found(p)) {
        p.state().skipTarget = kBlockEndName;
        p.log(" Skip. Done\n");
    } else {
        p.log(" No skip. Done\n");
    }
    return 0;
}

int SFExitIfFound::run(Processor& p) {
    p.log("Exit if found ... ");
    if (found(p)) {
        p.state().skipTarget = kSkipToEndOfScriptOnFound;
        p.log(" Exit. Done\n");
    } else {
        p.log(" No Exit. Done\n");
    }
    return 0;
}

int SFExitIfNotFound::run(Processor& p) {
    p.log("Exit if found ... ");
    if (!found(p)) {
        p.state().skipTarget = kSkipToEndOfScript;
        p.log(" Exit. Done\n");
    } else {
        p.log(" No exit. Done\n");
    }
    return 0;
}

}  // namespace patcher
