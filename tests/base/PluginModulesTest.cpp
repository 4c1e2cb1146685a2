/*
 * Tests CallPluginFunction. It loads a library named in Windows style from the folder stored under
 * GameDataPath, calls a named export with a string argument and returns the answer as a string.
 * When given a failure pointer, it also fills in a failure text. The fixture points that folder at
 * the built test plugins before each test. Afterwards it frees all loaded modules and destroys the
 * CDynamicVariables instance, so loaded libraries and the folder setting do not carry into the
 * next test. Loaded libraries stay cached under the name as spelled until FreePluginModules is
 * called.
 */
#include "base/PluginModules.h"
#include "base/CDynamicVariables.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace solvane {
namespace {

// Joined by adjacent string-literal concatenation, so the build macro must expand to a string
// literal.
const std::string kPluginFolder = SOLVANE_TEST_BINARY_DIR "/plugins";

class PluginModulesTest : public ::testing::Test {
protected:
    void SetUp() override { SetGameFolder(kPluginFolder); }
    void TearDown() override
    {
        FreePluginModules();
        CDynamicVariables::DestroyInstance();
    }
    static void SetGameFolder(const std::string& folder)
    {
        CDynamicVariables::Instance().SetString("GameDataPath", folder);
    }
};

TEST_F(PluginModulesTest, CallsExportsAndReportsEachFailure)
{
    struct Case {
        const char* module;
        const char* function;
        const char* argument;
        const char* answer;
        const char* failure;  // part of the failure text; "" for none
    };
    // The .dll suffix is optional and its case is ignored. Any directory part, parent reference,
    // absolute path or empty name is refused before loading. The "Nothing" export gives an empty
    // answer with no failure, while a missing export, or a plugin lacking a Delete export, is
    // reported.
    const Case cases[] = {
        {"plugin_echo.dll", "Echo", "hi", "echo:hi", ""},
        {"plugin_echo", "Echo", "\x93\xfa", "echo:\x93\xfa", ""},  // bytes pass unconverted
        {"plugin_echo.DLL", "Echo", "", "echo:", ""},
        {"plugin_echo.dll", "Nothing", "x", "", ""},
        {"plugin_echo.dll", "Missing", "x", "", "no export \"Missing\""},
        {"plugin_no_delete.dll", "Echo", "x", "", "no export \"Delete\""},
        {"no_such_plugin.dll", "Echo", "x", "", "cannot load"},
        {"plugins\\plugin_echo.dll", "Echo", "x", "", "refused"},
        {"../plugin_echo.dll", "Echo", "x", "", "refused"},
        {"/lib/plugin_echo.dll", "Echo", "x", "", "refused"},
        {"", "Echo", "x", "", "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.function);
        std::string failure;
        EXPECT_EQ(CallPluginFunction(c.module, c.function, c.argument, &failure), c.answer);
        // An empty expected failure means the failure text must stay empty, not just fail to
        // match.
        if (c.failure[0] == '\0') {
            EXPECT_EQ(failure, "");
        } else {
            EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        }
    }
}

TEST_F(PluginModulesTest, LibraryStaysLoadedPerNameUntilFreed)
{
    // Count answers from state kept inside the loaded library, so the rising count shows that the
    // same handle is reused.
    EXPECT_EQ(CallPluginFunction("plugin_echo.dll", "Count", ""), "1");
    EXPECT_EQ(CallPluginFunction("plugin_echo.dll", "Count", ""), "2");
    // Another spelling is its own entry over the same file, freed on its own at the end.
    EXPECT_EQ(CallPluginFunction("PLUGIN_ECHO.dll", "Count", ""), "3");
    FreePluginModules();
    // After freeing, the library is loaded afresh and its counter starts again.
    EXPECT_EQ(CallPluginFunction("plugin_echo.dll", "Count", ""), "1");
}

TEST_F(PluginModulesTest, LoadsFromTheGameFolderOnlyAndRetriesAFailedLoad)
{
    test::TempFolder game;
    SetGameFolder(game.Path().string());
    std::string failure;
    // Present beside the tests but not in the game folder.
    EXPECT_EQ(CallPluginFunction("plugin_echo.dll", "Echo", "x", &failure), "");
    EXPECT_NE(failure.find("cannot load"), std::string::npos);
    std::filesystem::copy_file(kPluginFolder + "/plugin_echo.so", game.Path() / "liblate.so");
    // The name late.dll is found as liblate.so, so the lookup also tries a lib prefix with the .so
    // suffix.
    EXPECT_EQ(CallPluginFunction("late.dll", "Echo", "x"), "echo:x");
    EXPECT_EQ(CallPluginFunction("plugin_echo.dll", "Echo", "x"), "");
    std::filesystem::copy_file(kPluginFolder + "/plugin_echo.so", game.Path() / "plugin_echo.so");
    // The earlier failed load was not cached, so the same name loads once the file exists.
    EXPECT_EQ(CallPluginFunction("plugin_echo.dll", "Echo", "y"), "echo:y");
}

}  // namespace
}  // namespace solvane
