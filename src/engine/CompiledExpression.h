#pragma once

#include "base/Encoding.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

// An expression parsed once: the steps its evaluation takes, in order, with every decision that
// depends on the text alone taken in advance (how a sign binds, where it fails to parse). Running
// the steps reads, creates and fails exactly as reading the text again would; only the values
// of variables and the results of operators are left to the run.
struct CompiledExpression {
    enum class StepKind : std::uint8_t { Number, Text, Operator, Group, Name, Fail };
    struct Step;
    using Program = std::vector<Step>;
    // A piece of a variable name: its text, or a group whose value is spliced in (list(i)).
    struct NamePart {
        std::string text;
        std::shared_ptr<const Program> group;
    };
    struct Step {
        StepKind kind = StepKind::Fail;
        std::int32_t number = 0;  // Number
        int op = 0;  // Operator
        std::string text;  // Text
        std::shared_ptr<const Program> group;
        std::vector<NamePart> parts;  // Name
        bool failAfterParts = false;  // Name: its groups run, then the expression fails
    };
    using QuoteTable = std::array<bool, 256>;

    Program program;
    std::uint64_t settings = 0;  // the variable store's reading settings it was read under

    // The expression as the evaluator reads it under the encoding and quote characters, which
    // the store names by its settings number.
    static std::shared_ptr<const CompiledExpression> Compile(const std::string& text, Encoding encoding,
                                                             const QuoteTable& quotes, std::uint64_t settings);
};

}  // namespace solvane
