#pragma once

#include "support/GameRunner.h"
#include "support/TestPaths.h"

#include "engine/CSolvaneVariables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace solvane::test {

// A one-script game that logs errors only: the script runs to its [exit] in the first frame,
// after the variables given to Run are set.
struct VarGame : GameRunner {
    explicit VarGame(Encoding encoding = Encoding::Utf8) : GameRunner(MakeOptions(encoding)) {}

    static GameRunner::Options MakeOptions(Encoding encoding)
    {
        GameRunner::Options options;
        options.debugLevel = 1;
        options.encoding = encoding;
        return options;
    }

    // Boots and runs the script; false when it did not reach its exit.
    bool Run(const std::string& script, const std::map<std::string, std::string>& variables = {})
    {
        WriteFile("first.iet", script);
        if (Boot()) {
            return false;
        }
        for (const auto& [name, value] : variables) {
            Engine().GetVariables().SetString(name, value);
        }
        return RunToExit(1);
    }

    // Boots on a script that waits, so that blocks can be dispatched one by one.
    bool BootIdle()
    {
        WriteFile("first.iet", "[wait time=1000000]\n");
        return !Boot();
    }

    // Runs one var block through the dispatcher, as a script line would.
    void Var(const std::map<std::string, std::string>& attributes)
    {
        CScriptBlock block("var", 1);
        block.attributes = attributes;
        Engine().DispatchTag(block, false);
    }

    CSolvaneVariables& Variables() { return Engine().GetVariables(); }
    bool Exists(const std::string& name) { return Variables().Find(name) != nullptr; }
    std::string Get(const std::string& name) { return Variable(name); }
};

}  // namespace solvane::test
