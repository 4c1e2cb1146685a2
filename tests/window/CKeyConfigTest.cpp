/*
 * Tests for CKeyConfig check the default role bindings, how wheel notches and key states read
 * through CInput become decided or held roles, and how roles round-trip through CSerializer. The
 * fixture feeds fake devices into CInput and steps them 16 ms per Frame, so each role query reads
 * the latest frame. SavedKeyConfig routes ISerializable's Save and Load to the roles' own save and
 * load, so one object tagged 5 can be written to an archive and read back.
 */
#include "window/CKeyConfig.h"
#include "base/CSerializer.h"
#include "base/ISerializable.h"
#include "window/CInput.h"

#include "support/FakeInputDevices.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

// Each test gets fresh fake devices, an input object reading them, and a config already set to its
// defaults; now is the clock handed to CInput.Update.
struct KeyConfigFixture : ::testing::Test {
    std::shared_ptr<test::FakeInputDevices> devices = std::make_shared<test::FakeInputDevices>();
    CInput input{1, devices};
    CKeyConfig config;
    std::uint32_t now = 0;

    KeyConfigFixture() { config.SetDefaults(); }

    // The clock moves before the update, so the first Frame passes 16 and the second 32.
    void Frame() { input.Update(now += 16); }
};

TEST_F(KeyConfigFixture, DefaultsBindTheDocumentedKeys)
{
    using Set = std::set<std::int32_t>;
    // A role's set holds plain key codes only; wheel directions are kept apart as flags, which is
    // why Decide reports wheel-down although no wheel code is in its set.
    EXPECT_EQ(config.GetRoles().at(KeyRole::Decide), (Set{1, 13}));
    EXPECT_FALSE(config.HasWheelUp(KeyRole::Decide));
    EXPECT_TRUE(config.HasWheelDown(KeyRole::Decide));
    EXPECT_EQ(config.GetRoles().at(KeyRole::LeaveHide),
              (Set{1, 2, 13, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154}));
    EXPECT_TRUE(config.HasWheelUp(KeyRole::StopCommandSkip));
    EXPECT_TRUE(config.HasWheelDown(KeyRole::StopCommandSkip));
    EXPECT_TRUE(config.HasWheelUp(KeyRole::StopAutoMode));
    EXPECT_FALSE(config.HasWheelDown(KeyRole::StopAutoMode));
    EXPECT_EQ(config.GetRoles().at(KeyRole::ControlSkip), (Set{17, 140}));
    EXPECT_TRUE(config.GetRoles().at(KeyRole::AvoidOn).empty());
    // The count covers every role in the map, AvoidOn's empty set included, so adding or removing
    // a role changes it.
    EXPECT_EQ(config.GetRoles().size(), 17u);
}

TEST_F(KeyConfigFixture, WheelNotchDecidesOnceAndOnlyForTheFirstRoleAsked)
{
    // A positive delta counts as wheel-up elsewhere in these tests, so -120 is one notch down,
    // matching Decide's default wheel-down flag.
    input.AddWheelDelta(-120);
    Frame();
    EXPECT_TRUE(config.IsRoleDecided(KeyRole::Decide));
    // The test expects the first query to consume the notch, so a second ask in the same frame
    // gets false, and so does a query for another role.
    EXPECT_FALSE(config.IsRoleDecided(KeyRole::Decide));
    EXPECT_FALSE(config.IsRoleDecided(KeyRole::BacklogForward));
}

TEST_F(KeyConfigFixture, AltEnterDoesNotDecide)
{
    struct Case {
        const char* name;
        bool alt;
        bool enter;
        bool click;
        bool decided;
    };
    // Going by the case names, slot 18 is Alt and slot 13 is Enter; Alt held with Enter blocks
    // Decide, while Alt held with only a click does not.
    const Case cases[] = {
        {"Enter", false, true, false, true},
        {"Alt+Enter", true, true, false, false},
        {"Alt+Enter with a click", true, true, true, false},
        {"click with Alt held", true, false, true, true},
    };
    for (const Case& c : cases) {
        // Clearing every key and running two frames lets the previous case's keys finish
        // releasing, so the third frame sees only this case's keys as fresh presses.
        devices->keys.fill(false);
        Frame();
        Frame();
        devices->keys[18] = c.alt;
        devices->keys[13] = c.enter;
        devices->keys[InputKey::LeftButton] = c.click;
        Frame();
        EXPECT_EQ(config.IsRoleDecided(KeyRole::Decide), c.decided) << c.name;
    }
}

TEST_F(KeyConfigFixture, HeldRolesAndUnboundRoles)
{
    devices->keys[17] = true;
    Frame();
    Frame();
    EXPECT_TRUE(config.IsRoleDown(KeyRole::ControlSkip));
    EXPECT_FALSE(config.IsRoleDecided(KeyRole::ControlSkip));  // held, not pressed this frame
    EXPECT_FALSE(config.IsRoleDecided(KeyRole::AvoidOn));
    // 99 is no role in the map; the query is expected to give false rather than fail.
    EXPECT_FALSE(config.IsRoleDown(99));
}

TEST_F(KeyConfigFixture, RebindingTurnsWheelCodesIntoFlags)
{
    // A wheel code passed to SetRole is kept out of the key set and becomes the wheel-up flag
    // instead.
    config.SetRole(KeyRole::Decide, {InputKey::WheelUp});
    EXPECT_TRUE(config.GetRoles().at(KeyRole::Decide).empty());
    EXPECT_TRUE(config.HasWheelUp(KeyRole::Decide));
    EXPECT_FALSE(config.HasWheelDown(KeyRole::Decide));
    input.AddWheelDelta(120);
    Frame();
    EXPECT_TRUE(config.IsRoleDown(KeyRole::Decide));
}

// The engine's key configuration: the key configuration saved as one object of the system data.
struct SavedKeyConfig : CKeyConfig, ISerializable {
    // Only the role map goes through the archive; the wheel flags stay out of it, as the load test
    // below shows.
    void Save(CSerializer& archive) const override { SaveRoles(archive); }
    void Load(CSerializer& archive) override { LoadRoles(archive); }
};

// A saved archive holding one object; with roles false its record has no member tag 1.
std::shared_ptr<CMemory> Archive(const SavedKeyConfig& config, bool roles)
{
    struct Empty : ISerializable {
        // Writing one 32-bit value under tag 2 gives the object a record that exists but has no
        // tag 1.
        void Save(CSerializer& archive) const override { archive.Write32(std::int32_t{7}, 2); }
        void Load(CSerializer&) override {}
    };
    CSerializer writer;
    if (roles) {
        // The object tag 5 is the one ReadObject must be given to find this record again.
        writer.WriteObject(config, 5);
    } else {
        writer.WriteObject(Empty{}, 5);
    }
    return writer.Finalize();
}

TEST_F(KeyConfigFixture, SavedRolesReplaceEveryRoleOnLoad)
{
    SavedKeyConfig saved;
    saved.SetRole(KeyRole::Decide, {65, InputKey::WheelUp});
    saved.SetRole(KeyRole::EnterHide, {32});
    const std::shared_ptr<CMemory> bytes = Archive(saved, true);

    SavedKeyConfig loaded;
    loaded.SetDefaults();
    CSerializer reader;
    // Open and ReadObject report success with false here.
    ASSERT_FALSE(reader.Open(bytes));
    EXPECT_FALSE(reader.ReadObject(loaded, 5));
    using Set = std::set<std::int32_t>;
    // The loaded map replaces the whole default map, so only Decide (key 0) with 65 and EnterHide
    // (key 3) with 32 remain; the WheelUp code given to Decide turned into a flag and was not
    // stored.
    EXPECT_EQ(loaded.GetRoles(), (CKeyConfig::RoleMap{{0, Set{65}}, {3, Set{32}}}));
    EXPECT_FALSE(loaded.HasWheelUp(KeyRole::Decide));  // the flags are not saved: the defaults stay
    EXPECT_TRUE(loaded.HasWheelDown(KeyRole::Decide));
}

TEST_F(KeyConfigFixture, ArchiveWithoutRolesKeepsTheBindings)
{
    SavedKeyConfig loaded;
    loaded.SetDefaults();
    const CKeyConfig::RoleMap before = loaded.GetRoles();
    CSerializer reader;
    ASSERT_FALSE(reader.Open(Archive(loaded, false)));
    // With no tag 1 in the record, loading leaves the default map exactly as it was.
    EXPECT_FALSE(reader.ReadObject(loaded, 5));
    EXPECT_EQ(loaded.GetRoles(), before);
}

}  // namespace
}  // namespace solvane
