// The commands that do the actual work on a configuration: print, open and save, search,
// window and position, line moves, insert and remove.
#pragma once

#include <optional>
#include <string>

#include "patcher/script_function.h"

namespace patcher {

class SFPrintString final : public ScriptFunction {
  public:
    SFPrintString(int line, const char* name, std::optional<std::string> operand)
        : ScriptFunction(line, name), operand(std::move(operand)) {}
    int run(Processor& processor) override;

    const std::optional<std::string> operand;
};

QX_STRING_OPERAND_COMMAND(SFOpenFile);
QX_STRING_OPERAND_COMMAND(SFSaveFile);
QX_STRING_OPERAND_COMMAND(SFFindFirst);
QX_STRING_OPERAND_COMMAND(SFFindNext);
QX_STRING_OPERAND_COMMAND(SFInsertAfter);
QX_STRING_OPERAND_COMMAND(SFInsertBefore);
QX_NO_OPERAND_COMMAND(SFSetFrom);
QX_NO_OPERAND_COMMAND(SFSetTo);
QX_NO_OPERAND_COMMAND(SFResetPointer);
QX_NO_OPERAND_COMMAND(SFToLineBegin);
QX_NO_OPERAND_COMMAND(SFToLineEnd);
QX_NO_OPERAND_COMMAND(SFToNextLine);
QX_NO_OPERAND_COMMAND(SFToPrevLine);
QX_NO_OPERAND_COMMAND(SFRemove);

}  // namespace patcher
