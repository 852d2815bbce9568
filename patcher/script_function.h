// A script command: the line it came from, its name (what a skip looks for) and what it does
// to the processor when it runs. The two abstract bases stand for the two operand shapes.
#pragma once

#include <optional>
#include <string>

namespace patcher {

class Processor;

class ScriptFunction {
  public:
    ScriptFunction(int line, const char* name) : line(line), name(name) {}
    virtual ~ScriptFunction() = default;
    // 0 lets the run go on; anything else ends it.
    virtual int run(Processor& processor) = 0;

    const int line;
    const char* const name;  // points into the command table
};

class SFNoOperandAbstractFunction : public ScriptFunction {
  public:
    using ScriptFunction::ScriptFunction;
};

class SFOneStringOperandAbstractFunction : public ScriptFunction {
  public:
    SFOneStringOperandAbstractFunction(int line, const char* name, std::string operand)
        : ScriptFunction(line, name), operand(std::move(operand)) {}

    const std::string operand;
};

// The two operand shapes as one line each: a command class that only adds its run.
#define QX_STRING_OPERAND_COMMAND(Class)                                              \
    class Class final : public SFOneStringOperandAbstractFunction {                   \
      public:                                                                         \
        using SFOneStringOperandAbstractFunction::SFOneStringOperandAbstractFunction; \
        int run(Processor& processor) override;                                       \
    }

#define QX_NO_OPERAND_COMMAND(Class)                                    \
    class Class final : public SFNoOperandAbstractFunction {            \
      public:                                                           \
        using SFNoOperandAbstractFunction::SFNoOperandAbstractFunction; \
        int run(Processor& processor) override;                         \
    }

}  // namespace patcher
