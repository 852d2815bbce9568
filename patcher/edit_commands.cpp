#include "patcher/edit_commands.h"

#include <cstdio>

#include "patcher/command_support.h"
#include "patcher/processor.h"

namespace patcher {

// Runs the editing commands against a Processor. Each command logs what it does, checks through
// requireFound where needed that the last search found something, and then calls the matching
// processor operation. The file commands join their operand to the source or destination
// directory. The search commands set the current position before calling find and log what find
// returns. Insert works at the current position and remove on the from-to window. Every run
// returns 0.
int SFPrintString::run(Processor& p) {
    // A print with no operand writes a single line break. The text goes both to the run state's
    // console stream and into the log.
    const std::string text = operand.value_or("\n");
    std::fwrite(text.data(), 1, text.size(), p.state().console);
    p.log("print:   '");
    p.log(text);
    p.log("'\n");
    return 0;
}

int SFOpenFile::run(Processor& p) {
    std::string path = joinPath(p.sourcePath(), operand);
    p.log("open file:   '");
    p.log(path);
    p.log("'\n");
    if (p.state().checkSignatures) {
        // Under -s, a failed signature returns before load, so the text and position loaded
        // earlier stay as they were. signatureAccepted has already set the exit code and the skip
        // target.
        if (!signatureAccepted(p, path))
            return 0;
        p.log("      CRC is Ok\n");
    }
    p.load(line, path);
    // A newly opened file starts at position 0, so guarded commands can run before any search.
    p.setCurrentPosition(0);
    p.log("' Done\n");
    return 0;
}

int SFSaveFile::run(Processor& p) {
    std::string path = joinPath(p.destinationPath(), operand);
    p.log("save file:   '");
    p.log(path);
    // Done is logged before save is called.
    p.log("' Done\n");
    p.save(line, path);
    return 0;
}

int SFFindFirst::run(Processor& p) {
    p.log("find first substring '");
    p.log(operand);
    p.log("' found at:");
    // findFirst sets the current position to from before calling find, whereas findNext advances
    // it by one from the last hit.
    p.setCurrentPosition(p.from());
    p.logNumber(p.find(line, operand));
    p.log(" Done\n");
    return 0;
}

int SFFindNext::run(Processor& p) {
    p.log("find next substring '");
    p.log(operand);
    // The guard runs after the first part of the log line, so a miss leaves a partial "find next"
    // entry in the log ahead of the error.
    requireFound(p, line, "findNext", "Can't find next string.", "Previous finding found nothing.");
    p.log("' found at:");
    // Moving one past the last hit means the next search is asked from 6 after a hit at 5, rather
    // than from the same hit.
    p.setCurrentPosition(p.currentPosition() + 1);
    p.logNumber(p.find(line, operand));
    p.log(" Done\n");
    return 0;
}

int SFSetFrom::run(Processor& p) {
    // The window bound is taken from the current position, so setFrom and setTo are meant to
    // follow a successful search; the guard rejects -1.
    requireFound(p, line, "setFrom", "Can't set $From.");
    p.log("Set From = ");
    p.logNumber(p.currentPosition());
    p.setFrom(p.currentPosition());
    p.log(" Done\n");
    return 0;
}

int SFSetTo::run(Processor& p) {
    requireFound(p, line, "setTo", "Can't set $To.");
    p.log("Set To = ");
    p.logNumber(p.currentPosition());
    p.setTo(p.currentPosition());
    p.log(" Done\n");
    return 0;
}

int SFResetPointer::run(Processor& p) {
    // There is no guard here: after a miss this returns the position to from, which the test
    // relies on before breakIfFound.
    p.log("Reset pointer");
    p.setCurrentPosition(p.from());
    p.log(" Done\n");
    return 0;
}

int SFToLineBegin::run(Processor& p) {
    requireFound(p, line, "toLineBegin", "Can't move to the begine of the line.");
    p.log("To the begine of the line ... ");
    p.toLineBegin();
    p.log(" Done\n");
    return 0;
}

int SFToLineEnd::run(Processor& p) {
    requireFound(p, line, "toLineEnd", "Can't move to the end of the line.");
    p.log("To the end of the line ... ");
    p.toLineEnd();
    p.log(" Done\n");
    return 0;
}

int SFToNextLine::run(Processor& p) {
    requireFound(p, line, "toNextLine", "Can't move to the next line.");
    p.log("To the next line ... ");
    p.toNextLine();
    p.log(" Done\n");
    return 0;
}

int SFToPrevLine::run(Processor& p) {
    requireFound(p, line, "toPrevLine", "Can't move to the previous line.");
    p.log("To the previous line ... ");
    p.toPrevLine();
    p.log(" Done\n");
    return 0;
}

int SFInsertAfter::run(Processor& p) {
    requireFound(p, line, "insertAfter", "Can't insert string after current position.");
    p.log("Insert string '");
    p.log(operand);
    p.log("' after position ");
    p.logNumber(p.currentPosition());
    p.insertAfter(operand);
    p.log(" ... ");
    p.log("Done\n");
    return 0;
}

int SFInsertBefore::run(Processor& p) {
    requireFound(p, line, "insertBefore", "Can't insert string before current position.");
    p.log("Insert string '");
    p.log(operand);
    p.log("' before position ");
    p.logNumber(p.currentPosition());
    p.insertBefore(operand);
    p.log(" ... ");
    p.log("Done\n");
    return 0;
}

int SFRemove::run(Processor& p) {
    // Remove has no guard and uses only the from and to window, not the current position.
    p.log("Remove string From=");
    p.logNumber(p.from());
    p.log(" To=");
    p.logNumber(p.to());
    p.log(" ... ");
    p.remove();
    p.log("Done\n");
    return 0;
}

}  // namespace patcher
