/*
 * Tests the engine's system tags: key configuration, the right-click routine, avoid settings,
 * mouse moves and cursor hiding, the window caption, the modal dialog, script reload and handing
 * addresses to the desktop. Each test builds a SystemGame, which writes a one-script game and
 * boots it through GameRunner, with or without a dummy-driver window. A test then either
 * dispatches a single tag block straight to the engine with Run, or steps frames so the script's
 * own tags run. Tags that show the cursor, put text on the clipboard or read PATH touch
 * process-wide state, so the tests restore that state themselves.
 */
#include "support/FakeInputDevices.h"
#include "support/GameRunner.h"
#include "support/ScriptBlocks.h"
#include "support/TestPaths.h"

#include "engine/CSolvaneKeyConfig.h"
#include "platform/Clipboard.h"
#include "platform/Events.h"
#include "platform/Video.h"
#include "platform/Window.h"
#include "window/CDialog.h"
#include "window/CGameWindow.h"
#include "window/CInputBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;

// A one-script game, with or without a window of its own (the dummy video driver's).
struct SystemGame {
    // Declared before runner, so it is destroyed after it; the runner keeps a raw pointer to this
    // window through its options.
    std::unique_ptr<CGameWindow> window;
    std::unique_ptr<test::GameRunner> runner;

    explicit SystemGame(const std::string& script, bool withWindow = false, Encoding encoding = Encoding::Utf8)
    {
        // Video must be up before a window is created; every setup call here is expected to report
        // false.
        EXPECT_FALSE(platform::InitVideo());
        test::GameRunner::Options options = test::GameRunner::Options::ErrorsOnly();
        options.encoding = encoding;
        if (withWindow) {
            window = std::make_unique<CGameWindow>();
            // A 320×240 window; a failed Create only marks the test failed and the game still
            // boots.
            EXPECT_FALSE(window->Create(0, 0, 320, 240, "SystemTags", "", 0x00CA0000u, 1, nullptr));
            options.window = window.get();
        }
        runner = std::make_unique<test::GameRunner>(options);
        // The boot starts from first.iet, so the script must be written before Boot; the tests
        // read caret files and log prefixes against this name.
        runner->WriteFile("first.iet", script);
        EXPECT_FALSE(runner->Boot());
    }
    ~SystemGame()
    {
        // The engine is torn down first, then the cursor is shown, so a later test starts visible
        // even after a hide or autohide tag.
        runner.reset();
        platform::SetCursorVisible(true);
    }

    CSolvane& Engine() { return runner->Engine(); }
    // Passing false runs the block as a live tag; the text tag tests pass true for replayed
    // blocks, which leave the page records alone.
    void Run(const CScriptBlock& block) { Engine().DispatchTag(block, false); }
};

TEST(CSolvaneSystemTagsTest, KeyConfigRebindsARoleWithItsWheelFlags)
{
    SystemGame game("[stop]\n");
    auto& keys = *game.Engine().GetKeyConfig();
    // Only 13 becomes a key of the role; the other listed value shows up as the role's wheel-up
    // flag instead.
    game.Run(test::Block("keyconfig", {{"role", "3"}, {"keys", "13,136"}}));
    EXPECT_EQ(keys.GetRoles().at(3), (std::set<std::int32_t>{13}));
    EXPECT_TRUE(keys.HasWheelUp(3));
    EXPECT_FALSE(keys.HasWheelDown(3));

    // Without keys the role is left with none, its wheel flags cleared.
    game.Run(test::Block("keyconfig", {{"role", "3"}}));
    EXPECT_TRUE(keys.GetRoles().at(3).empty());
    EXPECT_FALSE(keys.HasWheelUp(3));

    game.Run(test::Block("keyconfig", {{"keys", "13"}}));
    // The error names the file and line of the script's caret and the tag as written, with its
    // attributes quoted.
    EXPECT_EQ(game.runner->LogLines(), (Lines{"first.iet(1): [keyconfig keys=\"13\"] roleパラメータが必要です。"}));
}

TEST(CSolvaneSystemTagsTest, RightClickAndAvoidSettingsAndTheBootThatForgetsThem)
{
    SystemGame game("[stop]\n");
    CSolvane& engine = game.Engine();
    EXPECT_FALSE(engine.IsRightClickAllowed());
    game.Run(test::Block("rclick"));
    EXPECT_TRUE(engine.IsRightClickAllowed());
    // With no file attribute the routine falls back to rclick.iet.
    EXPECT_EQ(engine.GetRightClickScript(), "rclick.iet");
    game.Run(test::Block("rclick", {{"allow", "0"}, {"file", "menu.iet"}}));
    EXPECT_FALSE(engine.IsRightClickAllowed());
    EXPECT_EQ(engine.GetRightClickScript(), "menu.iet");

    game.Run(test::Block("avoid", {{"file", "cover.png"}, {"windowbutton", "2"}}));
    EXPECT_EQ(engine.GetAvoidImage(), "cover.png");
    EXPECT_EQ(engine.GetAvoidButtonMode(), 2);
    game.Run(test::Block("avoid"));
    EXPECT_EQ(engine.GetAvoidImage(), "");
    EXPECT_EQ(engine.GetAvoidButtonMode(), 0);

    game.Run(test::Block("rclick", {{"file", "menu.iet"}}));
    // A boot with true drops both the right-click settings and the script name back to their
    // defaults.
    ASSERT_FALSE(engine.Boot(true));
    EXPECT_FALSE(engine.IsRightClickAllowed());
    EXPECT_EQ(engine.GetRightClickScript(), "rclick.iet");
}

TEST(CSolvaneSystemTagsTest, TheRightButtonCallsTheRoutineTheTagNamesOnlyWhileAllowed)
{
    struct Case {
        const char* tags;
        const char* fileAfterRightClick;
    };
    // The second case has no rclick tag at all, so the default forbids the call; the third forbids
    // it after naming the file.
    for (const Case& c : {Case{"[rclick file=menu.iet]\n", "menu.iet"}, Case{"", "first.iet"},
                          Case{"[rclick file=menu.iet]\n[rclick allow=0]\n", "first.iet"}}) {
        SystemGame game(std::string(c.tags) + "[@]\n[exit]\n");
        // Both routines wait at their own [@]; a call to either would leave the caret in that file
        // rather than in first.iet.
        game.runner->WriteFile("menu.iet", "[@]\n*leave\n[return]\n");
        game.runner->WriteFile("rclick.iet", "[@]\n*leave\n[return]\n");
        // Two steps bring the game to the click wait before the press.
        game.runner->Step(2);
        game.runner->PressKeyAt(game.runner->Frame() + 1, InputKey::RightButton);
        game.runner->Step(2);
        EXPECT_EQ(game.Engine().GetCaret().file, c.fileAfterRightClick) << c.tags;
    }
}

// Worked example: left 101 / 0.5 = 202, plus 10 gives 212; top 50 / 0.5 = 100, plus 20.5 gives
// 120.5, which is rounded down to 120.
TEST(CSolvaneSystemTagsTest, MouseMovesThroughTheInputMappingAndHidesTheCursor)
{
    SystemGame game("[stop]\n");
    CSolvane& engine = game.Engine();
    test::FakeInputDevices& devices = game.runner->Devices();
    CInputBase& input = *engine.GetInput();
    // Game = (client - offset) * scale, so client = game / scale + offset, rounded down.
    input.SetMouseScale(0.5f);
    input.SetMouseOffset(10.0f, 20.5f);
    game.Run(test::Block("mouse", {{"left", "101"}, {"top", "50"}}));
    EXPECT_EQ(devices.cursorMoves, 1);
    EXPECT_EQ(devices.cursorX, 212);  // 202 + 10
    EXPECT_EQ(devices.cursorY, 120);  // 100 + 20.5
    // A move needs both left and top, so the move count stays at 1.
    game.Run(test::Block("mouse", {{"left", "5"}}));
    EXPECT_EQ(devices.cursorMoves, 1) << "a move needs both coordinates";

    game.Run(test::Block("mouse", {{"hide", "1"}}));
    EXPECT_TRUE(engine.IsCursorHiddenByTag());
    EXPECT_FALSE(platform::IsCursorVisible());
    game.Run(test::Block("mouse", {{"hide", "0"}}));
    EXPECT_FALSE(engine.IsCursorHiddenByTag());
    EXPECT_TRUE(platform::IsCursorVisible());
}

// The delay is 100 ms from the 1000 start: 1096 is 96 ms idle, still shown; 1112 passes 1100 and
// hides.
TEST(CSolvaneSystemTagsTest, MouseAutoHideHidesAfterTheIdleTimeAndZeroShowsAgain)
{
    // 16 ms frames from 1000: the tag runs in the frame of 1000.
    SystemGame game("[mouse autohide=100]\n[stop]\n", true);
    CSolvane& engine = game.Engine();
    game.runner->Step();
    EXPECT_EQ(engine.GetCursorHideDelay(), 100u);
    EXPECT_EQ(engine.GetLastMouseMoveTime(), 1000u);
    game.runner->Step(6);  // 1096: not yet
    EXPECT_TRUE(platform::IsCursorVisible());
    game.runner->Step();  // 1112
    EXPECT_FALSE(platform::IsCursorVisible());
    // Once the cursor is hidden, the last move time is reset to 0.
    EXPECT_EQ(engine.GetLastMouseMoveTime(), 0u);
    game.Run(test::Block("mouse", {{"autohide", "0"}}));
    EXPECT_TRUE(platform::IsCursorVisible());
    EXPECT_EQ(engine.GetCursorHideDelay(), 0u);
}

TEST(CSolvaneSystemTagsTest, CaptionTitlesTheWindowFromTheEngineEncoding)
{
    {
        SystemGame game("[caption data=公園の午後]\n[stop]\n", true);
        game.runner->Step();
        EXPECT_EQ(game.window->GetHandle()->Title(), "公園の午後");
    }
    {
        // "公園" in Shift_JIS.
        SystemGame game("[caption data=\x8c\xf6\x89\x80]\n[stop]\n", true, Encoding::ShiftJis);
        game.runner->Step();
        EXPECT_EQ(game.window->GetHandle()->Title(), "公園");
    }
}

// The field starts as "Who?" (4 characters), and the typed six are cut to the one that fits the
// limit of 5.
TEST(CSolvaneSystemTagsTest, DialogWaitsForThePlayerAndStoresTheChoiceAndTheCutText)
{
    SystemGame game("[dialog title=Name message=Who? varname=ok textfield=name textfieldsize=5]\n"
                    "[debugprint level=1 data=$name]\n[stop]\n",
                    true);
    // Three steps reach the dialog tag, which puts the engine in the Dialog state.
    game.runner->Step(3);
    EXPECT_EQ(game.Engine().GetEngineState(), State::Dialog);
    CWindow* dialog = game.Engine().GetDialogWindow();
    platform::Event typed;
    typed.kind = platform::EventKind::TextInput;
    typed.text = "あいうえおか";
    // The event goes straight to the dialog window, not through the platform event queue.
    dialog->OnMessage(typed);
    // The dialog ignores the key that opened it for half a second.
    game.runner->Step(40);
    EXPECT_EQ(game.Engine().GetEngineState(), State::Dialog);
    platform::Event enter;
    enter.kind = platform::EventKind::KeyDown;
    enter.virtualKey = 0x0D;
    dialog->OnMessage(enter);
    game.runner->Step(2);
    // Enter closes the dialog with the choice stored as "1".
    EXPECT_EQ(game.runner->Variable("ok"), "1");
    // The field starts with the message; five characters are kept, counted as characters.
    EXPECT_EQ(game.runner->Variable("name"), "Who?あ");
    EXPECT_EQ(game.runner->LogLines(), (Lines{"first.iet(2): Who?あ"}));
}

TEST(CSolvaneSystemTagsTest, DialogTextBoxTakesPastedTextUpToTheTextLimit)
{
    // No message attribute, so the field starts empty and the pasted text alone fills it up to
    // four characters.
    SystemGame game("[dialog title=Name varname=ok textfield=name textfieldsize=4]\n[stop]\n", true);
    game.runner->Step(3);
    ASSERT_EQ(game.Engine().GetEngineState(), State::Dialog);
    auto* dialog = dynamic_cast<CDialog*>(game.Engine().GetDialogWindow());
    ASSERT_NE(dialog, nullptr);
    std::string error;
    // Setting the clipboard reports false on success and fills error otherwise.
    ASSERT_FALSE(platform::SetClipboardText("abcdef\nxyz", error)) << error;
    platform::Event paste;
    paste.kind = platform::EventKind::KeyDown;
    paste.virtualKey = 0x56;
    paste.ctrl = true;
    // Ctrl with this key code pastes; the clipboard's "abcdef\nxyz" is cut at the four-character
    // limit.
    dialog->OnMessage(paste);
    EXPECT_EQ(dialog->GetText(), "abcd");
    game.runner->Step(40);
    platform::Event enter;
    enter.kind = platform::EventKind::KeyDown;
    enter.virtualKey = 0x0D;
    dialog->OnMessage(enter);
    game.runner->Step(2);
    EXPECT_EQ(game.runner->Variable("name"), "abcd");
}

// A second dialog tag while one is open (Lua's engine:tag can send one from a frame handler) is
// reported and leaves the open dialog, its variables and the way back to the script alone.
TEST(CSolvaneSystemTagsTest, ADialogTagWhileOneIsOpenLeavesTheOpenOneAlone)
{
    SystemGame game("[dialog title=First varname=ok]\n[debugprint level=1 data=$ok]\n[stop]\n", true);
    game.runner->Step(3);
    ASSERT_EQ(game.Engine().GetEngineState(), State::Dialog);
    CWindow* dialog = game.Engine().GetDialogWindow();
    // Sent while the first is open: it is logged and must not replace the window pointer or touch
    // "other".
    game.Run(test::Block("dialog", {{"title", "Second"}, {"varname", "other"}}));
    EXPECT_EQ(game.runner->LogLines(),
              (Lines{"first.iet(1): [dialog title=\"Second\" varname=\"other\"] ダイアログを表示できません。"}));
    EXPECT_EQ(game.Engine().GetEngineState(), State::Dialog);
    EXPECT_EQ(game.Engine().GetDialogWindow(), dialog);
    // The dialog ignores keys for half a second after it opened.
    game.runner->Step(40);
    platform::Event enter;
    enter.kind = platform::EventKind::KeyDown;
    enter.virtualKey = 0x0D;
    dialog->OnMessage(enter);
    game.runner->Step(2);
    EXPECT_NE(game.Engine().GetEngineState(), State::Dialog);
    EXPECT_EQ(game.runner->Variable("ok"), "1");
    EXPECT_EQ(game.runner->Variable("other"), "");
    EXPECT_EQ(game.runner->LogLines().back(), "first.iet(2): 1");
}

TEST(CSolvaneSystemTagsTest, DialogDoesNothingInADebugSkipAndCountsAsCancelledWithoutAWindow)
{
    {
        SystemGame game("[stop]\n", true);
        // With a debug skip target set, the dialog tag neither opens a window nor logs.
        game.Engine().SetDebugSkipTarget(5);
        game.Run(test::Block("dialog", {{"varname", "ok"}}));
        EXPECT_NE(game.Engine().GetEngineState(), State::Dialog);
        EXPECT_TRUE(game.runner->LogLines().empty());
    }
    {
        // ok starts at 7 so the printed 0 proves the windowless dialog wrote a cancel into it.
        SystemGame game("[var name=ok data=7]\n[dialog varname=ok]\n[debugprint level=1 data=$ok]\n[stop]\n");
        game.runner->Step(2);
        EXPECT_EQ(game.runner->LogLines(),
                  (Lines{"first.iet(2): [dialog varname=\"ok\"] ダイアログを表示できません。", "first.iet(3): 0"}));
    }
}

TEST(CSolvaneSystemTagsTest, DebugReloadContinuesTheEditedScriptAtTheSameIndex)
{
    const std::string script = "[debugprint level=1 data=before]\n[wait time=100]\n[debugreload dialog=0]\n"
                               "[debugprint level=1 data=%]\n[stop]\n";
    // Swaps the one "%" for the given text, so both versions keep the same tags at the same
    // indexes.
    auto with = [&](const std::string& text) {
        std::string copy = script;
        copy.replace(copy.find('%'), 1, text);
        return copy;
    };
    SystemGame game(with("old"), true);
    game.runner->Step();
    game.runner->WriteFile("first.iet", with("edited"));
    game.runner->Step(10);
    EXPECT_EQ(game.runner->LogLines(), (Lines{"first.iet(1): before", "first.iet(4): edited"}));
}

// The desktop's opener is a script of the test's own, found first on the PATH; each run writes the
// count of its arguments and then each argument on a line, into a file of its own.
TEST(CSolvaneSystemTagsTest, OpenBrowserHandsAddressesAndExistingFilesToTheDesktopAsOneArgument)
{
    // The fake opener writes to a .part file and renames it to .done, so the polling loop never
    // reads half a file; $$ keeps runs apart.
    test::TempFolder bin;
    const std::filesystem::path opener = bin.Path() / "xdg-open";
    std::ofstream(opener)
        << "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.$$.part\" "
           "&& mv \"$0.$$.part\" \"$0.$$.done\"\n";
    // Makes the script executable so the shell can run it.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path != nullptr ? path : "";
    // Prepended so this opener is found before any installed one.
    setenv("PATH", (bin.Path().string() + ":" + savedPath).c_str(), 1);

    SystemGame game("[openbrowser url=\"https://example.com/a b?x=1&y=2\"]\n[openbrowser url=docs/page.html]\n"
                    "[openbrowser url=missing.html]\n[stop]\n");
    // Written after boot but before the first step, so the file exists when its openbrowser tag
    // runs.
    game.runner->WriteFile("docs/page.html", "page");
    game.runner->Step();
    // The openers run on their own; give them a few seconds.
    std::vector<std::string> opened;
    // Up to 500 polls of 10 ms, about five seconds, stopping once two runs have finished.
    for (int attempt = 0; attempt < 500 && opened.size() < 2; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Each poll rereads the whole folder, so files counted earlier are not doubled.
        opened.clear();
        for (const auto& entry : std::filesystem::directory_iterator(bin.Path())) {
            if (entry.path().extension() == ".done") {
                std::ifstream in(entry.path());
                opened.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
    }
    // PATH is restored before the checks, so a failed expectation does not leave it changed.
    setenv("PATH", savedPath.c_str(), 1);
    // The openers finish in any order and the directory has no fixed order, so results are sorted
    // before the compare.
    std::sort(opened.begin(), opened.end());
    // A file is named as the game named it, relative to the game folder the opener starts in.
    const std::vector<std::string> expected = {"1\ndocs/page.html\n", "1\nhttps://example.com/a b?x=1&y=2\n"};
    EXPECT_EQ(opened, expected);
}

TEST(CSolvaneSystemTagsTest, OpenBrowserWithAMissingFileFailsQuietly)
{
    SystemGame game("[openbrowser url=nosuch.html]\n[openbrowser]\n[debugprint level=1 data=on]\n[stop]\n");
    game.runner->Step();
    EXPECT_EQ(game.runner->LogLines(), (Lines{"first.iet(3): on"}));
}

}  // namespace
}  // namespace solvane
