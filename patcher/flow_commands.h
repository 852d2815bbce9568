// The commands that steer a script: "{" and "}" save and restore the processor's window and
// position; the skip and exit commands pass over commands depending on the last search.
#pragma once

#include "patcher/script_function.h"

namespace patcher {

QX_NO_OPERAND_COMMAND(SFPush);
QX_NO_OPERAND_COMMAND(SFPop);
QX_NO_OPERAND_COMMAND(SFSkipIfFound);
QX_NO_OPERAND_COMMAND(SFSkipIfNotFound);
QX_NO_OPERAND_COMMAND(SFExitIfFound);
QX_NO_OPERAND_COMMAND(SFExitIfNotFound);

}  // namespace patcher
