// The commands that copy pieces of a patch file into the configuration: open and close the
// patch, set its window by searching it, insert the window's text.
#pragma once

#include "patcher/script_function.h"

namespace patcher {

QX_STRING_OPERAND_COMMAND(SFOpenPatch);
QX_STRING_OPERAND_COMMAND(SFSetPatchFrom);
QX_STRING_OPERAND_COMMAND(SFSetPatchTo);
QX_NO_OPERAND_COMMAND(SFClosePatch);
QX_NO_OPERAND_COMMAND(SFInsertPatchAfter);
QX_NO_OPERAND_COMMAND(SFInsertPatchBefore);
QX_NO_OPERAND_COMMAND(SFNextPatchToLine);

}  // namespace patcher
