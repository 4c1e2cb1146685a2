/*
 * Tests for CLineEdit drive its text, caret, anchor and selection through typed text, keys with
 * Shift and Ctrl, pastes, the system clipboard, and pointer presses and drags, then check what it
 * draws into a pixel buffer. Play replays a list of Actions, sending one with key 0 to Insert and
 * any other to OnKey. Caret and anchor count UTF-16 units, so a four-byte UTF-8 character moves
 * them by two, while arrows, erasing and the limit treat it as one character. DrawnLineEdit needs
 * a font and skips its tests when none is found.
 */
#include "window/CLineEdit.h"

#include "platform/Clipboard.h"
#include "platform/TextRenderer.h"
#include "platform/Video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

// OnKey takes these numeric codes; the letter keys use the uppercase ASCII values, so kKeyA is
// 'A'.
constexpr int kKeyBack = 0x08;
constexpr int kKeyEnd = 0x23;
constexpr int kKeyHome = 0x24;
constexpr int kKeyLeft = 0x25;
constexpr int kKeyRight = 0x27;
constexpr int kKeyDelete = 0x2E;
constexpr int kKeyA = 0x41;
constexpr int kKeyC = 0x43;
constexpr int kKeyV = 0x56;
constexpr int kKeyX = 0x58;

// One action of the player: typed text, or a key with Shift and Ctrl.
struct Action {
    // Text for Insert; Play uses it only when key is 0.
    std::string typed;
    int key = 0;
    bool shift = false;
    bool ctrl = false;
};

// Leaving key at 0 is what makes Play insert this text instead of sending a key.
Action Type(std::string text)
{
    return Action{std::move(text)};
}

Action Key(int key, bool shift = false, bool ctrl = false)
{
    return Action{"", key, shift, ctrl};
}

void Play(CLineEdit& edit, const std::vector<Action>& actions)
{
    for (const Action& action : actions) {
        // Key 0 marks typed text, so no key can be sent with code 0 through Play.
        if (action.key == 0) {
            edit.Insert(action.typed);
        } else {
            edit.OnKey(action.key, action.shift, action.ctrl);
        }
    }
}

TEST(CLineEditTest, KeysMoveTheCaretSelectAndErase)
{
    struct Case {
        const char* name;
        std::string initial;
        std::vector<Action> actions;
        std::string text;
        std::size_t caret;
        std::size_t anchor;
    };
    const std::string pair = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
    // Trace of the first case: "abc" leaves the caret at 3, two Lefts bring it to 1, X gives
    // "aXbc" with caret 2, End moves to 5 and Y lands at the end, caret and anchor 5.
    const std::vector<Case> cases = {
        {"typing goes in at the caret",
         "",
         {Type("abc"), Key(kKeyLeft), Key(kKeyLeft), Type("X"), Key(kKeyEnd), Type("Y")},
         "aXbcY",
         5,
         5},
        {"Home, Right and Delete", "abc", {Key(kKeyHome), Key(kKeyRight), Key(kKeyDelete)}, "ac", 1, 1},
        {"Delete at the end and Backspace at the start do nothing",
         "ab",
         {Key(kKeyDelete), Key(kKeyHome), Key(kKeyBack)},
         "ab",
         0,
         0},
        {"the caret stops at both ends", "ab", {Key(kKeyRight), Key(kKeyHome), Key(kKeyLeft)}, "ab", 0, 0},
        {"Shift with the arrows selects, typing replaces the selection",
         "abcd",
         {Key(kKeyLeft, true), Key(kKeyLeft, true), Type("Z")},
         "abZ",
         3,
         3},
        {"Shift+Home selects to the start", "abcd", {Key(kKeyLeft), Key(kKeyHome, true)}, "abcd", 0, 3},
        {"an arrow without Shift ends the selection at its side",
         "abcd",
         {Key(kKeyHome, true), Key(kKeyRight)},
         "abcd",
         4,
         4},
        {"Left ends it at the left side",
         "abcd",
         {Key(kKeyLeft, true), Key(kKeyLeft, true), Key(kKeyLeft)},
         "abcd",
         2,
         2},
        {"Backspace erases the selection", "abcd", {Key(kKeyLeft), Key(kKeyLeft, true), Key(kKeyBack)}, "abd", 2, 2},
        {"Ctrl+A selects everything, Delete erases it", "abc", {Key(kKeyA, false, true), Key(kKeyDelete)}, "", 0, 0},
        {"A without Ctrl is no key of the edit", "abc", {Key(kKeyA), Key(kKeyC), Key(kKeyV), Key(kKeyX)}, "abc", 3, 3},
        {"a character of two units is one step and one erase",
         "a" + pair + "b",
         {Key(kKeyLeft), Key(kKeyLeft), Key(kKeyDelete)},
         "ab",
         1,
         1},
        {"Backspace takes both units", "a" + pair, {Key(kKeyBack)}, "a", 1, 1},
    };
    // A fresh edit per case; SetText leaves caret and anchor at the text's end, as the cases
    // without moves expect (3 and 3 for "abc").
    for (const Case& c : cases) {
        CLineEdit edit;
        edit.SetText(c.initial);
        Play(edit, c.actions);
        EXPECT_EQ(edit.GetText(), c.text) << c.name;
        EXPECT_EQ(edit.GetCaret(), c.caret) << c.name;
        EXPECT_EQ(edit.GetAnchor(), c.anchor) << c.name;
    }
}

TEST(CLineEditTest, PastedTextKeepsItsFirstLineAndStopsAtTheLimit)
{
    struct Case {
        const char* name;
        std::string initial;
        int limit;
        std::vector<Action> before;  // where the caret and selection stand
        std::string pasted;
        std::string text;
        std::size_t caret;
    };
    const std::string pair = "\xF0\x9F\x98\x80";
    // In "the selection's room counts", five characters under a limit of 5 with "de" selected free
    // two places, so only XY of XYZ fit; the last case allows two characters, which are four
    // units, hence caret 4.
    const std::vector<Case> cases = {
        {"at the caret", "ad", 0, {Key(kKeyLeft)}, "bc", "abcd", 3},
        {"first line only (LF)", "", 0, {}, "one\ntwo", "one", 3},
        {"first line only (CR LF)", "x", 0, {}, "one\r\ntwo", "xone", 4},
        {"an empty first line pastes nothing", "x", 0, {Key(kKeyHome, true)}, "\r\nnext", "x", 0},
        {"over the selection", "hello", 0, {Key(kKeyLeft, true), Key(kKeyLeft, true)}, "p!", "help!", 5},
        {"undecodable bytes become ?",
         "",
         0,
         {},
         "a\xFF"
         "b\xC3",
         "a?b?",
         4},
        {"an encoded surrogate is undecodable", "", 0, {}, "\xED\xA0\x80z", "???z", 4},
        {"control characters are dropped",
         "",
         0,
         {},
         "a\tb\x1B"
         "c\x7F",
         "abc",
         3},
        {"a zero byte ends the text", "", 0, {}, std::string("ab\0cd", 5), "ab", 2},
        {"cut at the limit", "abc", 5, {}, "defgh", "abcde", 5},
        {"the selection's room counts", "abcde", 5, {Key(kKeyLeft, true), Key(kKeyLeft, true)}, "XYZ", "abcXY", 5},
        {"a full text takes nothing and keeps its selection", "abcde", 5, {Key(kKeyHome)}, "X", "abcde", 0},
        {"the limit counts characters, not units", "", 2, {}, pair + pair + pair, pair + pair, 4},
        {"UTF-8 of several bytes is one character", "", 3, {}, "山田太郎", "山田太", 3},
    };
    // The limit is set before the moves, then Paste replaces any selection and stops at the limit.
    for (const Case& c : cases) {
        CLineEdit edit;
        edit.SetText(c.initial);
        edit.SetLimit(c.limit);
        Play(edit, c.before);
        edit.Paste(c.pasted);
        EXPECT_EQ(edit.GetText(), c.text) << c.name;
        EXPECT_EQ(edit.GetCaret(), c.caret) << c.name;
    }
}

TEST(CLineEditTest, TypingStopsAtTheLimitToo)
{
    CLineEdit edit;
    edit.SetLimit(3);
    // "ab" fills two of three places, only c of "cd" fits, and "e" finds no room.
    Play(edit, {Type("ab"), Type("cd"), Type("e")});
    EXPECT_EQ(edit.GetText(), "abc");
    // A limit of 0 or less is the edit box's own.
    edit.SetLimit(-4);
    EXPECT_EQ(edit.GetLimit(), CLineEdit::kDefaultLimit);
    // A value as large as 1 << 30 also falls back to kDefaultLimit, per the expectation.
    edit.SetLimit(1 << 30);
    EXPECT_EQ(edit.GetLimit(), CLineEdit::kDefaultLimit);
}

TEST(CLineEditTest, CutCopyAndPasteGoThroughTheSystemClipboard)
{
    // The video layer is set up before any clipboard call; both report success with false.
    ASSERT_FALSE(platform::InitVideo());
    std::string error;
    ASSERT_FALSE(platform::SetClipboardText("first\nsecond", error)) << error;

    CLineEdit edit;
    edit.SetText("ab");
    // Copy without a selection leaves the clipboard alone.
    edit.OnKey(kKeyC, false, true);
    EXPECT_EQ(platform::GetClipboardText(), "first\nsecond");
    // Ctrl+V returns true, and only "first", the clipboard's first line, goes in at the caret at
    // 2.
    EXPECT_TRUE(edit.OnKey(kKeyV, false, true));
    EXPECT_EQ(edit.GetText(), "abfirst");

    Play(edit, {Key(kKeyHome), Key(kKeyRight, true), Key(kKeyRight, true), Key(kKeyC, false, true)});
    EXPECT_EQ(platform::GetClipboardText(), "ab");
    EXPECT_EQ(edit.GetText(), "abfirst");
    // From the end of "abfirst" (caret 7) three Shift+Lefts select "rst", and Ctrl+X puts it on
    // the clipboard and erases it.
    Play(edit, {Key(kKeyEnd), Key(kKeyLeft, true), Key(kKeyLeft, true), Key(kKeyLeft, true), Key(kKeyX, false, true)});
    EXPECT_EQ(platform::GetClipboardText(), "rst");
    EXPECT_EQ(edit.GetText(), "abfi");
    Play(edit, {Key(kKeyHome), Key(kKeyV, false, true)});
    // Home then Ctrl+V inserts "rst" at 0, leaving the caret after it at 3.
    EXPECT_EQ(edit.GetText(), "rstabfi");
    EXPECT_EQ(edit.GetCaret(), 3u);
}

// The buffer is 100 by 16 pixels of four bytes each, filled white; Red reads the byte at offset 2
// of a pixel.
struct DrawnLineEdit : ::testing::Test {
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 16;
    std::unique_ptr<platform::TextRenderer> font = platform::TextRenderer::Create("IPAGothic", kHeight);
    CLineEdit edit;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight * 4, 0xFF);

    void SetUp() override
    {
        if (!font) {
            GTEST_SKIP() << "no font";
        }
        edit.SetFont(font.get());
    }
    void Draw(bool focused = true)
    {
        std::fill(pixels.begin(), pixels.end(), 0xFF);
        // The stride is kWidth * 4, the drawn rectangle is the whole buffer and the text colour is
        // black; focused chooses whether a selection is highlighted.
        edit.Draw(pixels.data(), kWidth, kHeight, kWidth * 4, 0, 0, kWidth, kHeight, 0x000000u, focused);
    }
    int Width(const std::string& text) { return font->MeasureWidth(text); }
    // Red of a pixel: 0 in the highlight (0x0078D7) and in black, 0xFF in the white background.
    std::uint8_t Red(int x, int y) const { return pixels[static_cast<std::size_t>((y * kWidth + x) * 4 + 2)]; }
};

TEST_F(DrawnLineEdit, ALongTextScrollsToKeepTheCaretInSight)
{
    const std::string text(40, 'W');
    const int w = Width("W");
    // Forty W must be wider than the 100-pixel view, or the scrolling below would not be
    // exercised.
    ASSERT_GT(w * 40, kWidth);
    edit.SetText(text);
    Draw();
    // The caret at the end sits at the right edge of the view.
    EXPECT_EQ(edit.GetCaretX(), kWidth - 1);
    // Home brings the start back, End the end again.
    edit.OnKey(kKeyHome, false, false);
    Draw();
    EXPECT_EQ(edit.GetCaretX(), 0);
    // Moving right within the view does not scroll.
    edit.OnKey(kKeyRight, false, false);
    Draw();
    // From Home one Right lands at one W's width, showing the view stayed at the start.
    EXPECT_EQ(edit.GetCaretX(), w);
    edit.OnKey(kKeyEnd, false, false);
    Draw();
    EXPECT_EQ(edit.GetCaretX(), kWidth - 1);
    // Erasing from the end never leaves blank room while text is hidden on the left.
    for (int i = 0; i < 5; ++i) {
        edit.OnKey(kKeyBack, false, false);
    }
    Draw();
    EXPECT_EQ(edit.GetCaretX(), kWidth - 1);
    // A short text does not scroll.
    edit.SetText("ab");
    Draw();
    // After a short text the caret sits right after "ab" with no offset left from the earlier
    // scroll.
    EXPECT_EQ(edit.GetCaretX(), Width("ab"));
}

TEST_F(DrawnLineEdit, TheCompositionIsDrawnAtTheCaret)
{
    edit.SetText("ab");
    edit.OnKey(kKeyLeft, false, false);
    edit.SetComposition("やま");
    Draw();
    // The caret follows the composition, which stands between a and b.
    EXPECT_EQ(edit.GetCaretX(), Width("a") + Width("やま"));
    // Its underline runs under it, one row above the bottom.
    EXPECT_EQ(Red(Width("a") + Width("やま") / 2, kHeight - 2), 0);
    // Two pixels past the end of "a", the composition and "b", the underline row is white again,
    // so the underline covers only the composition.
    EXPECT_EQ(Red(Width("a") + Width("やま") + Width("b") + 2, kHeight - 2), 0xFF);
}

TEST_F(DrawnLineEdit, AClickPutsTheCaretAndADragSelects)
{
    edit.SetText("abcdef");
    Draw();
    const int w = Width("a");
    // Nearer the left side of c: before c; nearer its right side: after it.
    edit.Press(2 * w + w / 2 - 1, false);
    edit.Release();
    EXPECT_EQ(edit.GetCaret(), 2u);
    edit.Press(2 * w + w / 2 + 1, false);
    EXPECT_EQ(edit.GetCaret(), 3u);
    edit.Drag(5 * w);
    // A drag left of the text clamps the caret to 0 while the anchor stays where the press put it,
    // at 3.
    edit.Drag(-10);
    edit.Release();
    edit.Drag(4 * w);  // after the release the pointer selects nothing
    EXPECT_EQ(edit.GetAnchor(), 3u);
    EXPECT_EQ(edit.GetCaret(), 0u);
    EXPECT_EQ(edit.GetSelectedText(), "abc");
    Draw();
    // The selection is highlighted while focused, plain otherwise.
    EXPECT_EQ(Red(w - 1, 1), 0x00);
    // Pixels right of the selection keep the white background; unfocused, the selection is white
    // too.
    EXPECT_EQ(Red(4 * w + 1, 1), 0xFF);
    Draw(false);
    EXPECT_EQ(Red(w - 1, 1), 0xFF);
}

}  // namespace
}  // namespace solvane
