/*
 * Tests key overrides on the input wrapper, which force the five answers of one key or of every
 * key until the next Update. Also checks that the key configuration starts with its default roles
 * and survives a write and read through the serializer.
 */
#include "engine/CSolvaneInput.h"
#include "engine/CSolvaneKeyConfig.h"

#include "base/CSerializer.h"
#include "support/FakeInputDevices.h"

#include <gtest/gtest.h>

#include <set>

namespace solvane {
namespace {

// The devices are shared with the input, so foreground and key changes made later are seen by its
// updates and queries.
struct SolvaneInputFixture : ::testing::Test {
    std::shared_ptr<test::FakeInputDevices> devices = std::make_shared<test::FakeInputDevices>();
    CSolvane::CSolvaneInput input{1, devices};

    struct Answers {
        bool push, down, downEdge, upEdge, decide;
        bool operator==(const Answers&) const = default;
    };
    Answers Ask(int code)
    {
        return {input.IsPush(code), input.IsDown(code), input.IsDownEdge(code), input.IsUpEdge(code),
                input.IsDecide(code)};
    }
};

TEST_F(SolvaneInputFixture, OverrideAnswersEveryQueryUntilTheNextUpdate)
{
    input.Update(0);
    // Status bits 1-5: push, down, down edge, up edge, decide; bit 0 and higher bits are dropped.
    ASSERT_FALSE(input.OverrideKey('A', 0x40 | 0x06 | 0x01));
    // 0x40 | 0x06 | 0x01 keeps only bits 1 and 2, so push and down answer true and the other three
    // false.
    EXPECT_EQ(Ask('A'), (Answers{true, true, false, false, false}));
    devices->foreground = false;  // overrides answer without the foreground test
    // 0x3E sets bits 1 to 5, so all five answers are true even while the window is in the
    // background.
    ASSERT_FALSE(input.OverrideKey(300, 0x3E));
    EXPECT_EQ(Ask(300), (Answers{true, true, true, true, true}));
    // Status 0 still overrides: every answer false although the key is down.
    devices->foreground = true;
    devices->keys['B'] = true;
    input.Update(16);
    ASSERT_FALSE(input.OverrideKey('B', 0));
    EXPECT_EQ(Ask('B'), (Answers{}));
    EXPECT_EQ(Ask('A'), (Answers{})) << "the update dropped the earlier override";
    // -1 removes it again: the real key answers.
    ASSERT_FALSE(input.OverrideKey('B', -1));
    EXPECT_TRUE(input.IsDown('B'));
}

TEST_F(SolvaneInputFixture, AllCodesAtOnceAndCodesOutsideTheRange)
{
    input.Update(0);
    // Code -1 applies the status to every code at once; a false return means the override was
    // taken, true that the code was refused.
    ASSERT_FALSE(input.OverrideKey(-1, 0x04));
    EXPECT_TRUE(input.IsDown(0));
    EXPECT_TRUE(input.IsDown(319));
    EXPECT_FALSE(input.IsDown(320)) << "codes above 319 are never down";
    EXPECT_TRUE(input.OverrideKey(320, 0x04));
    EXPECT_TRUE(input.OverrideKey(-2, 0x04));
    ASSERT_FALSE(input.OverrideKey(-1, -1));
    EXPECT_FALSE(input.IsDown(0));
}

TEST_F(SolvaneInputFixture, KeyConfigStartsWithTheDefaultRolesAndSavesThem)
{
    using Set = std::set<std::int32_t>;
    CSolvane::CSolvaneKeyConfig config;
    const CKeyConfig::RoleMap& roles = config.GetRoles();
    EXPECT_EQ(roles.at(0), (Set{1, 13}));
    EXPECT_EQ(roles.at(9), (Set{65, 143}));
    EXPECT_EQ(roles.at(14), (Set{17, 140}));
    EXPECT_TRUE(roles.at(15).empty());
    EXPECT_TRUE(config.HasWheelDown(0));
    EXPECT_FALSE(config.HasWheelUp(0));

    // Editing one role before saving shows that the loaded copy takes the edited map, not only the
    // defaults.
    config.SetRole(KeyRole::StartAutoMode, {66});
    CSerializer writer;
    writer.WriteObject(config, 1);
    CSerializer reader;
    ASSERT_FALSE(reader.Open(writer.Finalize()));
    CSolvane::CSolvaneKeyConfig loaded;
    EXPECT_FALSE(reader.ReadObject(loaded, 1));
    EXPECT_EQ(loaded.GetRoles(), config.GetRoles());
}

}  // namespace
}  // namespace solvane
