/*
 * Tests the process-wide store of named values reached through CDynamicVariables::Instance. Absent
 * names read as "", 0 or false; each Set replaces both the value and its kind; reading a name as
 * another kind throws std::bad_cast; names compare with case; and DestroyInstance empties the
 * store. TearDown destroys the store after every test, so each one begins empty.
 */
#include "base/CDynamicVariables.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace solvane {
namespace {

class CDynamicVariablesTest : public ::testing::Test {
protected:
    void TearDown() override { CDynamicVariables::DestroyInstance(); }
};

TEST_F(CDynamicVariablesTest, AbsentNamesReadAsEmptyValues)
{
    auto& store = CDynamicVariables::Instance();
    EXPECT_EQ(store.GetString("ini.Boot"), "");
    EXPECT_EQ(store.GetInt("ini.Width"), 0);
    EXPECT_FALSE(store.GetBool("ini.NoSave"));
    std::string text = "kept";
    // The Try methods return true when the name is absent, and then leave the output untouched.
    EXPECT_TRUE(store.TryGetString("ini.Boot", text));
    EXPECT_EQ(text, "kept");
    CDynamicVariables::Map map{{"a", "1"}};
    EXPECT_TRUE(store.TryGetMap("ApplicationArguments", map));
    EXPECT_EQ(map.size(), 1u);
}

TEST_F(CDynamicVariablesTest, StoringReplacesValueAndKind)
{
    auto& store = CDynamicVariables::Instance();
    store.SetInt("x", 5);
    EXPECT_EQ(store.GetInt("x"), 5);
    store.SetString("x", "");
    std::string text = "old";
    // False means present: the stored empty string overwrites "old".
    EXPECT_FALSE(store.TryGetString("x", text));
    EXPECT_EQ(text, "");  // present but empty is not absent
    EXPECT_THROW(store.GetInt("x"), std::bad_cast);
    store.SetBool("x", true);
    EXPECT_TRUE(store.GetBool("x"));
    EXPECT_THROW(store.GetString("x"), std::bad_cast);

    store.SetMap("args", {{"fsr", ""}, {"0", "game"}});
    CDynamicVariables::Map map{{"stale", "1"}};
    EXPECT_FALSE(store.TryGetMap("args", map));
    // The stored map replaces the output whole, dropping "stale"; a map compares equal whatever
    // order its entries were given in.
    EXPECT_EQ(map, (CDynamicVariables::Map{{"0", "game"}, {"fsr", ""}}));
    EXPECT_THROW(store.TryGetString("args", text), std::bad_cast);
}

TEST_F(CDynamicVariablesTest, NamesAreCaseSensitive)
{
    auto& store = CDynamicVariables::Instance();
    store.SetInt("ini.Width", 1280);
    EXPECT_EQ(store.GetInt("ini.width"), 0);
}

TEST_F(CDynamicVariablesTest, DestroyedStoreComesBackEmpty)
{
    CDynamicVariables::Instance().SetInt("ini.Width", 1280);
    CDynamicVariables::DestroyInstance();
    CDynamicVariables::DestroyInstance();  // twice is harmless
    EXPECT_EQ(CDynamicVariables::Instance().GetInt("ini.Width"), 0);
}

}  // namespace
}  // namespace solvane
