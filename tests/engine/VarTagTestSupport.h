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
struct VarGame {
    TempFolder folder;
    GameRunner runner;

    explicit VarGame(Encoding encoding = Encoding::Utf8) : runner(folder.Path(), MakeOptions(encoding)) {}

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
        runner.WriteFile("first.iet", script);
        if (runner.Boot()) {
            return false;
        }
        for (const auto& [name, value] : variables) {
            runner.Engine().GetVariables().SetString(name, value);
        }
        return runner.RunToExit(1);
    }

    // Boots on a script that waits, so that blocks can be dispatched one by one.
    bool BootIdle()
    {
        runner.WriteFile("first.iet", "[wait time=1000000]\n");
        return !runner.Boot();
    }

    // Runs one var block through the dispatcher, as a script line would.
    void Var(const std::map<std::string, std::string>& attributes)
    {
        CScriptBlock block("var", 1);
        block.attributes = attributes;
        runner.Engine().DispatchTag(block, false);
    }

    CSolvane& Engine() { return runner.Engine(); }
    CSolvaneVariables& Variables() { return runner.Engine().GetVariables(); }
    bool Exists(const std::string& name) { return Variables().Find(name) != nullptr; }
    std::string Get(const std::string& name) { return runner.Variable(name); }
};

}  // namespace solvane::test
