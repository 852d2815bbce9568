/*
 * Script commands for patch files, each a run method that writes a log line, calls the matching
 * Processor operation with the command's script line and returns 0. A failing operation throws out
 * of run, so " Done" is logged only after success.
 */
#include "patcher/patch_commands.h"

#include "patcher/command_support.h"
#include "patcher/processor.h"

namespace patcher {

int SFOpenPatch::run(Processor& p) {
    std::string path = joinPath(p.sourcePath(), operand);
    p.log("Open patch file: '");
    p.log(path);
    p.log("' ... ");
    // With signature checking on, a patch that signatureAccepted rejects is not opened, and the
    // command still returns 0.
    if (p.state().checkSignatures && !signatureAccepted(p, path))
        return 0;
    p.openPatch(line, path);
    p.log(" Done\n");
    return 0;
}

int SFClosePatch::run(Processor& p) {
    p.log("Close patch ... ");
    p.closePatch();
    p.log(" Done\n");
    return 0;
}

int SFSetPatchFrom::run(Processor& p) {
    p.log("Set patch's variable From ... ");
    p.setPatchFrom(line, operand);
    p.log(" Done\n");
    return 0;
}

int SFSetPatchTo::run(Processor& p) {
    p.log("Set patch's variable To ... ");
    p.setPatchTo(line, operand);
    p.log(" Done\n");
    return 0;
}

int SFInsertPatchAfter::run(Processor& p) {
    p.log("Insert patch '");
    // insertPatchAfter logs the inserted piece itself, so it appears between the quotes.
    p.insertPatchAfter(line);
    p.log("' Done\n");
    return 0;
}

int SFInsertPatchBefore::run(Processor& p) {
    p.log("Insert patch '");
    p.insertPatchBefore(line);
    p.log("' Done\n");
    return 0;
}

int SFNextPatchToLine::run(Processor& p) {
    requireFound(p, line, "nextPatchToLine", "Can't move to the next line.");
    p.log("Move To lable of patch to the next line ... ");
    p.patchToNextLine(line);
    p.log(" Done\n");
    return 0;
}

}  // namespace patcher
