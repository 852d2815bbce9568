/*
 * Turns one script line into a command object. The table kCommandWords pairs each leading word
 * with the name a skip looks for, the operand kind and a factory. createScriptFunction scans that
 * table in order and hands the line to readOperand, which checks or reads the operand for that
 * kind. The matching factory, make<Command>, then builds the object. operandOf and make test a
 * class the same way, so the operand kind recorded for a word always matches the constructor that
 * is called.
 */
#include "patcher/command_factory.h"

#include <array>

#include "patcher/edit_commands.h"
#include "patcher/exception.h"
#include "patcher/flow_commands.h"
#include "patcher/patch_commands.h"
#include "patcher/quoted_string.h"

namespace patcher {
namespace {

// How a command takes its operand: none at all, one quoted string that must be there, or a quoted
// string that may be left out.
enum class Operand { none, text, optionalText };

using Factory = std::unique_ptr<ScriptFunction> (*)(int line, const char* name,
                                                    std::optional<std::string> operand);

// For text commands *operand is dereferenced without a check; this holds because readOperand
// either returns a string or throws for Operand::text, and operandOf gives text for exactly these
// classes.
template <class Command>
std::unique_ptr<ScriptFunction> make(int line, const char* name,
                                     std::optional<std::string> operand) {
    if constexpr (std::is_base_of_v<SFOneStringOperandAbstractFunction, Command>) {
        return std::make_unique<Command>(line, name, std::move(*operand));
    } else if constexpr (std::is_same_v<SFPrintString, Command>) {
        return std::make_unique<Command>(line, name, std::move(operand));
    } else {
        return std::make_unique<Command>(line, name);
    }
}

// The static_assert makes any table entry whose class derives from neither operand base, and is
// not SFPrintString, fail to compile rather than get a wrong operand kind.
template <class Command>
constexpr Operand operandOf() {
    if constexpr (std::is_base_of_v<SFOneStringOperandAbstractFunction, Command>) {
        return Operand::text;
    } else if constexpr (std::is_same_v<SFPrintString, Command>) {
        return Operand::optionalText;
    } else {
        static_assert(std::is_base_of_v<SFNoOperandAbstractFunction, Command>);
        return Operand::none;
    }
}

// One row of the lookup table; aliases share a class and a name with another row but differ in
// word.
struct CommandWord {
    std::string_view word;  // what a line must begin with
    const char* name;       // what the command is called when a skip looks for it
    Operand operand;
    Factory create;
};

template <class Command>
constexpr CommandWord entry(std::string_view word, const char* name) {
    return CommandWord{word, name, operandOf<Command>(), &make<Command>};
}

// Tested in this order; the first word a line begins with decides. The aliases create another
// command's class and carry that command's name.
constexpr std::array kCommandWords = {
    entry<SFPush>("{", "{"),
    entry<SFPop>("}", "}"),
    entry<SFPrintString>("print", "print"),
    entry<SFOpenFile>("open ", "open"),
    entry<SFSaveFile>("save ", "save"),
    entry<SFFindFirst>("findFirst", "findFirst"),
    entry<SFFindNext>("findNext", "findNext"),
    entry<SFSetFrom>("setFrom", "setFrom"),
    entry<SFSetTo>("setTo", "setTo"),
    entry<SFResetPointer>("resetPointer", "resetPointer"),
    entry<SFToLineBegin>("toLineBegin", "toLineBegin"),
    entry<SFToLineEnd>("toLineEnd", "toLineEnd"),
    entry<SFToNextLine>("toNextLine", "toNextLine"),
    entry<SFToPrevLine>("toPrevLine", "toPrevLine"),
    entry<SFToNextLine>("nextSymbol", "toNextLine"),
    entry<SFToPrevLine>("prevSymbol", "toPrevLine"),
    entry<SFSkipIfFound>("skipIfFound", "skipIfFound"),
    entry<SFSkipIfNotFound>("skipIfNotFound", "skipIfNotFound"),
    entry<SFExitIfFound>("exitIfFound", "exitIfFound"),
    entry<SFExitIfNotFound>("exitIfNotFound", "exitIfNotFound"),
    entry<SFSkipIfNotFound>("setMaxFromTo", "skipIfNotFound"),
    entry<SFInsertAfter>("insertAfter", "insertAfter"),
    entry<SFInsertBefore>("insertBefore", "insertBefore"),
    entry<SFRemove>("remove", "remove"),
    entry<SFExitIfFound>("breakIfFound", "exitIfFound"),
    entry<SFExitIfNotFound>("breakIfNotFound", "exitIfNotFound"),
    entry<SFOpenPatch>("openPatch", "openPatch"),
    entry<SFClosePatch>("closePatch", "closePatch"),
    entry<SFSetPatchFrom>("setPatchFrom", "setPatchFrom"),
    entry<SFSetPatchTo>("setPatchTo", "setPatchTo"),
    entry<SFInsertPatchAfter>("insertPatchAfter", "insertPatchAfter"),
    entry<SFInsertPatchBefore>("insertPatchBefore", "insertPatchBefore"),
    entry<SFNextPatchToLine>("nextPatchToLine", "nextPatchToLine"),
    entry<SFNextPatchToLine>("prevPatchToLine", "nextPatchToLine"),
};
// Adding or removing a command word means changing this count too. Because "open " and "save " end
// in a space, a line "openPatch" does not match "open " and reaches the openPatch row further
// down.
static_assert(kCommandWords.size() == 34);

// A text of blanks only, or an empty text, gives an empty view rather than one past the end.
std::string_view skipBlanks(std::string_view text) {
    std::size_t at = text.find_first_not_of(" \t");
    return at == std::string_view::npos ? std::string_view{} : text.substr(at);
}

// Returns the operand for the factory or throws CommandParsingException with the line number and
// the whole line.
std::optional<std::string> readOperand(const CommandWord& command, std::string_view line,
                                       int lineNumber) {
    // The quoted-string reader skips blanks itself, so reading from the end of the word is the
    // same as reading from the space that ends "open " and "save ".
    std::string_view rest = line.substr(command.word.size());
    switch (command.operand) {
        // Only blanks or a '#' comment may follow; "{ # block" passes, while "} x" throws.
        case Operand::none:
            rest = skipBlanks(rest);
            if (!rest.empty() && rest.front() != '#') {
                throw CommandParsingException(lineNumber, line,
                                              "This function takes no parameters");
            }
            return std::nullopt;
        case Operand::text:
            // Any patcher Exception from the quoted-string reader is reported as a missing quote,
            // whatever its own message was.
            try {
                return readQuotedString(rest);
            } catch (const Exception&) {
                throw CommandParsingException(lineNumber, line, "'\"' not found");
            }
        // A bare "print", or "print" followed by anything that is not a quote, gives no operand.
        // Exceptions from readQuotedString here are not rewrapped and pass to the caller
        // unchanged.
        case Operand::optionalText:
            rest = skipBlanks(rest);
            if (rest.empty() || rest.front() != '"')
                return std::nullopt;
            return readQuotedString(rest);
    }
    // Reached only for a value outside the three enumerators.
    return std::nullopt;
}

}  // namespace

// The first table word that the line begins with decides, so the table order matters. A line that
// matches no word throws "Unknown function".
std::unique_ptr<ScriptFunction> createScriptFunction(std::string_view line, int lineNumber) {
    for (const CommandWord& command : kCommandWords) {
        if (line.starts_with(command.word)) {
            // readOperand runs before create, so a bad operand throws before any command object
            // exists.
            return command.create(lineNumber, command.name, readOperand(command, line, lineNumber));
        }
    }
    throw CommandParsingException(lineNumber, line, "Unknown function");
}

}  // namespace patcher
