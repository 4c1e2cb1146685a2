/*
 * Tests CDialog by feeding platform events straight to WindowProc, then reading its size, focus,
 * text and drawn frame. The fixture creates a real 640x480 parent and replaces the millisecond
 * clock with a field that tests advance by hand. Each callback is recorded as an (ok, text) pair.
 * Open, InitVideo and Create return false on success. After Open, keys, clicks and text events
 * drive the dialog until a callback closes it.
 */
#include "window/CDialog.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/Video.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvane {
namespace {

struct DialogFixture : ::testing::Test {
    CWindow parent;
    CDialog dialog;
    // The start time; tests add to it to get past the half-second guard before Enter counts.
    std::uint32_t now = 50000;
    std::vector<std::pair<int, std::string>> results;

    void SetUp() override
    {
        ASSERT_FALSE(platform::InitVideo());
        // The lambda reads now at every call. TearDown clears the source, so no later test calls
        // into a destroyed fixture.
        platform::SetMillisecondsSource([this] { return now; });
        ASSERT_FALSE(
            parent.Create(CWindow::kCentred, CWindow::kCentred, 640, 480, "Solvane", "", 0x00CA0000u, 1, nullptr));
    }
    void TearDown() override { platform::SetMillisecondsSource({}); }

    CDialog::Callback Record()
    {
        // Every answer appends one entry, so results.size() counts confirmations and cancels
        // together.
        return [this](int ok, const std::string& text) { results.emplace_back(ok, text); };
    }

    void Send(platform::EventKind kind, int key = 0, const std::string& text = "", bool ctrl = false)
    {
        platform::Event event;
        event.kind = kind;
        event.virtualKey = key;
        event.text = text;
        event.ctrl = ctrl;
        dialog.WindowProc(event);
    }
    bool Mouse(platform::EventKind kind, int x, int y)
    {
        platform::Event event;
        event.kind = kind;
        // Button 1 for presses and releases, 0 for moves.
        event.button = kind == platform::EventKind::MouseMove ? 0 : 1;
        event.x = x;
        event.y = y;
        return dialog.WindowProc(event);
    }
};

TEST_F(DialogFixture, MessageOfThreeLinesSizesTheWindow)
{
    ASSERT_FALSE(dialog.Open(&parent, "Title", "one\ntwo\nthree", true, false, Record()));
    EXPECT_TRUE(dialog.IsOpen());
    // Height is 20 per message line plus 60, so three lines give 120.
    EXPECT_EQ(dialog.GetHandle()->ClientHeight(), 3 * 20 + 60);
    EXPECT_GE(dialog.GetHandle()->ClientWidth(), 240);
    EXPECT_EQ(dialog.GetFocus(), CDialog::kOkButton);
    EXPECT_EQ(dialog.GetClassName(), "CDialog");
    EXPECT_EQ(dialog.GetParent(), &parent);
    EXPECT_EQ(GetMainWindow(), &parent);  // an owned window stays off the window stack

    // A second Open fails and leaves the first dialog as it was.
    EXPECT_TRUE(dialog.Open(&parent, "Other", "x", false, true, Record()));
    // Still 120, the first dialog's height, rather than a size fitted to the message "x".
    EXPECT_EQ(dialog.GetHandle()->ClientHeight(), 120);
    // Lines come back joined by CRLF, with one after the last line as well.
    EXPECT_EQ(dialog.GetText(), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(DialogFixture, EnterConfirmsOnlyAfterHalfASecond)
{
    ASSERT_FALSE(dialog.Open(&parent, "Name", "Alice", false, true, Record()));
    // An input dialog with no message lines is 240 by 80.
    EXPECT_EQ(dialog.GetHandle()->ClientWidth(), 240);
    EXPECT_EQ(dialog.GetHandle()->ClientHeight(), 80);
    EXPECT_EQ(dialog.GetFocus(), CDialog::kTextBox);
    // 499 ms after Open is still inside the guard, so this Enter is ignored.
    now += 499;
    Send(platform::EventKind::KeyDown, 0x0D);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(dialog.IsOpen());
    // "s" followed by a two-byte UTF-8 character; the Backspace below takes both bytes, leaving
    // "Alices".
    Send(platform::EventKind::TextInput, 0, "s\xC3\xA9");
    Send(platform::EventKind::KeyDown, 0x08);  // removes the whole two-byte character
    now += 1;
    // At exactly 500 ms Enter confirms: the callback gets 1 and the text, and the dialog drops its
    // window handle.
    Send(platform::EventKind::KeyDown, 0x0D);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (std::pair<int, std::string>{1, "Alices"}));
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(dialog.GetHandle(), nullptr);
}

TEST_F(DialogFixture, EscapeAndCancelAnswerZeroAndCloseIsRefused)
{
    ASSERT_FALSE(dialog.Open(&parent, "Name", "Bob", true, true, Record()));
    now += 600;
    // A close request is refused while the dialog waits for an answer.
    Send(platform::EventKind::Close);
    EXPECT_TRUE(dialog.IsOpen());
    // Escape answers 0 and keeps the text as typed, here "Bob".
    Send(platform::EventKind::KeyDown, 0x1B);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (std::pair<int, std::string>{0, "Bob"}));

    // Tab walks text box, OK, Cancel and back; Space on Cancel cancels.
    ASSERT_FALSE(dialog.Open(&parent, "Name", "", true, true, Record()));
    now += 600;
    std::vector<int> focus;
    for (int i = 0; i < 3; ++i) {
        Send(platform::EventKind::KeyDown, 0x09);
        focus.push_back(dialog.GetFocus());
    }
    EXPECT_EQ(focus, (std::vector<int>{CDialog::kOkButton, CDialog::kCancelButton, CDialog::kTextBox}));
    // After three Tabs focus is back on the text box, so two more Tabs reach Cancel.
    Send(platform::EventKind::KeyDown, 0x09);
    Send(platform::EventKind::KeyDown, 0x09);
    Send(platform::EventKind::KeyDown, 0x20);
    EXPECT_EQ(results.back().first, 0);
}

TEST_F(DialogFixture, TextBoxEditsAsTheTextFieldDoes)
{
    using platform::EventKind;
    ASSERT_FALSE(dialog.Open(&parent, "Name", "hello", false, true, Record()));
    now += 600;
    // Ctrl+A selects "hello", so "abc" replaces it. Two Lefts move the cursor from 3 to 1, and
    // Delete removes "b", leaving "ac".
    Send(EventKind::KeyDown, 0x41, "", true);  // Ctrl+A
    Send(EventKind::TextInput, 0, "abc");
    Send(EventKind::KeyDown, 0x25);  // Left
    Send(EventKind::KeyDown, 0x25);
    Send(EventKind::KeyDown, 0x2E);  // Delete
    EXPECT_EQ(dialog.GetText(), "ac");
    // While the input method composes, Enter is its own.
    Send(EventKind::TextEditing, 0, "か");
    Send(EventKind::KeyDown, 0x0D);
    EXPECT_TRUE(dialog.IsOpen());
    Send(EventKind::TextEditing, 0, "");
    // Once the empty TextEditing ends the composition, the committed character goes in at cursor
    // position 1.
    Send(EventKind::TextInput, 0, "か");
    EXPECT_EQ(dialog.GetText(), "aかc");
    // A drag across the text box selects; Ctrl+C copies the selection.
    EXPECT_FALSE(Mouse(EventKind::MouseDown, 11, 15));
    EXPECT_FALSE(Mouse(EventKind::MouseMove, 230, 15));
    EXPECT_FALSE(Mouse(EventKind::MouseUp, 230, 15));
    EXPECT_TRUE(Mouse(EventKind::MouseMove, 20, 15));
    Send(EventKind::KeyDown, 0x43, "", true);
    EXPECT_EQ(platform::GetClipboardText(), "aかc");
    Send(EventKind::KeyDown, 0x0D);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (std::pair<int, std::string>{1, "aかc"}));
}

TEST_F(DialogFixture, ClickOnTheButtonsConfirms)
{
    ASSERT_FALSE(dialog.Open(&parent, "Q", "Sure?", true, false, Record()));
    now += 600;
    const int width = dialog.GetHandle()->ClientWidth();
    platform::Event click;
    click.kind = platform::EventKind::MouseDown;
    click.button = 1;
    // Cancel is 100 wide and centred in the right half. For a width of 240: (120 - 100) / 2 + 120
    // + 50 = 180.
    click.x = (width / 2 - 100) / 2 + width / 2 + 50;  // the middle of Cancel
    // 25 pixels above the bottom lies in the button row.
    click.y = dialog.GetHandle()->ClientHeight() - 25;
    dialog.WindowProc(click);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, 0);
}

TEST_F(DialogFixture, DrawsTheTextIntoItsWindow)
{
    ASSERT_FALSE(dialog.Open(&parent, "Name", "WWWW", false, true, Record()));
    std::vector<std::uint8_t> frame;
    int w = 0;
    int h = 0;
    // The frame holds 4 bytes per pixel, row by row, and w is the row length used in the indexing
    // below.
    ASSERT_FALSE(dialog.GetHandle()->ReadPresentedFrame(frame, w, h));
    ASSERT_EQ(w, 240);
    // The text box (white) holds dark text pixels; the margin is the button face.
    int dark = 0;
    // Rows 11 to 28 and columns 11 to 59 lie inside the text box where "WWWW" starts; the loop
    // counts pixels whose first byte is below 0x80.
    for (int y = 11; y < 29; ++y) {
        for (int x = 11; x < 60; ++x) {
            dark += frame[static_cast<std::size_t>((y * w + x) * 4)] < 0x80 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 20);
    // Pixel (0,0) is the margin at 0xF0; pixel (200,12) lies inside the white box.
    EXPECT_EQ(frame[0], 0xF0);
    EXPECT_EQ(frame[static_cast<std::size_t>((12 * w + 200) * 4)], 0xFF);
}

TEST_F(DialogFixture, ParentWithoutAWindowFails)
{
    CWindow none;
    // A CWindow that was never created makes Open fail and leaves the dialog closed.
    EXPECT_TRUE(dialog.Open(&none, "x", "y", false, false, Record()));
    EXPECT_FALSE(dialog.IsOpen());
}

}  // namespace
}  // namespace solvane
