#include "engine/TextGame.h"

#include "platform/Clipboard.h"
#include "platform/Events.h"
#include "platform/Video.h"
#include "window/CWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

constexpr int kKeyBack = 0x08;
constexpr int kKeyReturn = 0x0D;
constexpr int kKeyEscape = 0x1B;
constexpr int kKeyF4 = 0x73;
constexpr int kKeyA = 0x41;
constexpr int kKeyV = 0x56;
constexpr int kKeyX = 0x58;
constexpr int kKeyEnd = 0x23;
constexpr int kKeyHome = 0x24;
constexpr int kKeyLeft = 0x25;
constexpr int kKeyDelete = 0x2E;

// A main window on the dummy video driver that the player's keys and text reach.
struct MainWindow {
    CWindow window;

    MainWindow()
    {
        EXPECT_FALSE(platform::InitVideo());
        EXPECT_FALSE(window.Create(0, 0, 640, 480, "Solvane", "ime", 0, 1, nullptr));
        platform::FlushEvents();
    }
    bool Send(platform::Event event)
    {
        event.windowId = window.GetHandle()->Id();
        return window.WindowProc(event);
    }
    bool Type(const std::string& utf8)
    {
        platform::Event event;
        event.kind = platform::EventKind::TextInput;
        event.text = utf8;
        return Send(event);
    }
    bool Compose(const std::string& utf8)
    {
        platform::Event event;
        event.kind = platform::EventKind::TextEditing;
        event.text = utf8;
        return Send(event);
    }
    bool Key(int virtualKey, bool alt = false, bool shift = false, bool ctrl = false)
    {
        platform::Event event;
        event.kind = platform::EventKind::KeyDown;
        event.virtualKey = virtualKey;
        event.alt = alt;
        event.shift = shift;
        event.ctrl = ctrl;
        return Send(event);
    }
    bool Mouse(platform::EventKind kind, int x, int y)
    {
        platform::Event event;
        event.kind = kind;
        event.button = kind == platform::EventKind::MouseMove ? 0 : 1;
        event.x = x;
        event.y = y;
        return Send(event);
    }
    // The presented pixel at a client point as 0xRRGGBB.
    std::uint32_t Pixel(int x, int y)
    {
        std::vector<std::uint8_t> pixels;
        int width = 0;
        int height = 0;
        if (window.GetHandle()->ReadPresentedFrame(pixels, width, height) || x >= width || y >= height) {
            return 0xDEADBEEFu;
        }
        const std::uint8_t* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
        return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    }
};

TEST(CSolvaneImeTagTest, TextFieldTakesTypedTextIntoTheVariableAndEnterEndsTheWait)
{
    MainWindow main;
    test::TextGame game("[ime type=field left=10 top=20 width=100 height=16 varname=name default=ゆう]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), State::TimedWait);
    // The white field with its frame over the game screen.
    EXPECT_EQ(main.Pixel(50, 34), 0xFFFFFFu);
    EXPECT_EQ(main.Pixel(10, 20), 0x7A7A7Au);

    // The variable gets the text as it was before each key.
    struct Step {
        bool (*act)(MainWindow&);
        bool consumed;
        const char* variable;
    };
    const std::vector<Step> steps = {
        {[](MainWindow& m) { return m.Type("a"); }, true, "ゆう"},
        {[](MainWindow& m) { return m.Type("山田"); }, true, "ゆうa"},
        // A composition is the input method's: Backspace goes to it.
        {[](MainWindow& m) { return m.Compose("たろ"); }, true, "ゆうa"},
        {[](MainWindow& m) { return m.Key(kKeyBack); }, false, "ゆうa"},
        {[](MainWindow& m) { return m.Compose(""); }, true, "ゆうa"},
        {[](MainWindow& m) { return m.Type("太郎"); }, true, "ゆうa山田"},
        // Backspace takes the whole last character.
        {[](MainWindow& m) { return m.Key(kKeyBack); }, true, "ゆうa山田太郎"},
        {[](MainWindow& m) { return m.Key(kKeyEscape); }, true, "ゆうa山田太"},
        // Other keys are left to the game; Alt keys stay with the field.
        {[](MainWindow& m) { return m.Key(kKeyA); }, false, "ゆうa山田太"},
        {[](MainWindow& m) { return m.Key(kKeyA, true); }, true, "ゆうa山田太"},
        // Enter right after the field opened does not end the input.
        {[](MainWindow& m) { return m.Key(kKeyReturn); }, true, "ゆうa山田太"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(!steps[i].act(main), steps[i].consumed) << i;
        EXPECT_EQ(game.Variable("name"), steps[i].variable) << i;
    }
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), State::TimedWait);

    // A second later Enter ends the wait and the script goes on.
    game.Step(70);
    EXPECT_TRUE(!main.Key(kKeyReturn));
    game.Step(2);
    EXPECT_EQ(game.Engine().GetState(), State::Exit);
    EXPECT_EQ(game.Variable("name"), "ゆうa山田太");
    // The field is gone: typing reaches no one.
    EXPECT_TRUE(main.Type("x"));
    EXPECT_EQ(game.Variable("name"), "ゆうa山田太");
}

TEST(CSolvaneImeTagTest, TextFieldEditsAtTheCaret)
{
    MainWindow main;
    test::TextGame game("[ime type=field left=10 top=20 width=100 height=16 varname=name]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    game.Step(70);
    // The edit keys are the field's; the variable lags one typed character behind, as ever.
    EXPECT_FALSE(main.Type("abc"));
    EXPECT_FALSE(main.Key(kKeyLeft));
    EXPECT_FALSE(main.Key(kKeyLeft));
    EXPECT_FALSE(main.Type("X"));
    EXPECT_FALSE(main.Key(kKeyEnd));
    EXPECT_FALSE(main.Type("Y"));
    EXPECT_EQ(game.Variable("name"), "aXbc");
    EXPECT_FALSE(main.Key(kKeyReturn));
    EXPECT_EQ(game.Variable("name"), "aXbcY");
    game.Step(2);
    EXPECT_EQ(game.Engine().GetState(), State::Exit);
}

TEST(CSolvaneImeTagTest, TextFieldSelectsCutsAndPastesWithTheClipboardAndTheMouse)
{
    MainWindow main;
    test::TextGame game("[ime type=field left=10 top=20 width=100 height=16 varname=name default=hello]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    std::string error;
    ASSERT_FALSE(platform::SetClipboardText("p!\nsecond line", error)) << error;
    // Shift+Home selects everything, Ctrl+X cuts it, Ctrl+V pastes the first line of the clipboard.
    EXPECT_FALSE(main.Key(kKeyHome, false, true));
    EXPECT_FALSE(main.Key(kKeyX, false, false, true));
    EXPECT_EQ(platform::GetClipboardText(), "hello");
    EXPECT_FALSE(main.Key(kKeyV, false, false, true));
    EXPECT_FALSE(main.Key(kKeyV, false, false, true));
    EXPECT_FALSE(main.Key(kKeyEscape));
    EXPECT_EQ(game.Variable("name"), "hellohello");
    // A click before the text puts the caret at its start, a drag to the far right selects it all.
    EXPECT_FALSE(main.Mouse(platform::EventKind::MouseDown, 11, 25));
    EXPECT_FALSE(main.Mouse(platform::EventKind::MouseMove, 200, 25));
    EXPECT_FALSE(main.Mouse(platform::EventKind::MouseUp, 200, 25));
    // After the release the pointer is the game's again, and so are clicks outside the field.
    EXPECT_TRUE(main.Mouse(platform::EventKind::MouseMove, 11, 25));
    EXPECT_TRUE(main.Mouse(platform::EventKind::MouseDown, 300, 300));
    EXPECT_FALSE(main.Key(kKeyDelete));
    EXPECT_FALSE(main.Type("z"));
    EXPECT_FALSE(main.Key(kKeyEscape));
    EXPECT_EQ(game.Variable("name"), "z");
}

TEST(CSolvaneImeTagTest, AltF4InTheTextFieldClosesTheGame)
{
    MainWindow main;
    test::TextGame game("[ime type=field left=0 top=0 width=50 height=10 varname=name]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_FALSE(main.Key(kKeyF4, true));
    bool destroyPosted = false;
    platform::Event event;
    while (platform::PollEvent(event)) {
        destroyPosted =
            destroyPosted || (event.kind == platform::EventKind::Posted && event.code == WindowMessage::Destroy);
    }
    EXPECT_TRUE(destroyPosted);
}

TEST(CSolvaneImeTagTest, ImeTypesIntoTheMessageLayerWithTheCompositionAndACursorMark)
{
    if (test::TextGame::FontMissing()) {
        GTEST_SKIP() << "IPA Gothic is not installed";
    }
    MainWindow main;
    test::TextGame game("[ime varname=name]\n[exit]\n", 64.0f);
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), State::TimedWait);
    // Only the "_" mark.
    EXPECT_EQ(game.Layer().GetCharCount(), 1);

    EXPECT_FALSE(main.Type("Ab"));
    EXPECT_EQ(game.Variable("name"), "Ab");
    EXPECT_FALSE(main.Compose("やま"));
    EXPECT_EQ(game.Layer().GetCharCount(), 5);
    EXPECT_EQ(game.Variable("name"), "Ab");
    // Enter during the composition is the input method's.
    EXPECT_TRUE(main.Key(kKeyReturn));
    EXPECT_FALSE(main.Type("山田"));
    EXPECT_EQ(game.Layer().GetCharCount(), 5);
    EXPECT_FALSE(main.Key(kKeyBack));
    EXPECT_EQ(game.Variable("name"), "Ab山");
    EXPECT_EQ(game.Layer().GetCharCount(), 4);
    // Escape is a control key that does nothing; other keys go on to the game.
    EXPECT_TRUE(main.Key(kKeyEscape));
    EXPECT_EQ(game.Variable("name"), "Ab山");

    EXPECT_FALSE(main.Key(kKeyReturn));
    game.Step(2);
    EXPECT_EQ(game.Engine().GetState(), State::Exit);
    EXPECT_EQ(game.Variable("name"), "Ab山");
    EXPECT_TRUE(main.Type("x"));
    EXPECT_EQ(game.Variable("name"), "Ab山");
}

TEST(CSolvaneImeTagTest, TypedTextReachesAShiftJisGameInItsEncoding)
{
    MainWindow main;
    test::TextGame game("[ime type=field left=0 top=0 width=50 height=10 varname=name default=名]\n", 64.0f,
                        Encoding::ShiftJis);
    ASSERT_FALSE(game.Boot());
    game.Step();
    main.Type("山田");
    main.Type("x");
    EXPECT_EQ(game.Variable("name"), Utf8ToShiftJis("名山田"));
}

}  // namespace
}  // namespace solvane
