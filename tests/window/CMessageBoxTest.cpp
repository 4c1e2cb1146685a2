#include "window/CMessageBox.h"
#include "platform/Events.h"
#include "platform/TextRenderer.h"
#include "platform/Video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

constexpr std::uint32_t kCaption = 0x00C00000u;

// A window that keeps the messages it gets.
class RecordingWindow : public CWindow {
public:
    bool OnMessage(const platform::Event& message) override
    {
        received.push_back(message);
        return true;
    }
    std::vector<platform::Event> received;
};

struct MessageBoxFixture : ::testing::Test {
    RecordingWindow owner;

    void SetUp() override
    {
        ASSERT_FALSE(platform::InitVideo());
        platform::FlushEvents();
        ASSERT_FALSE(owner.Create(100, 50, 640, 480, "Solvane", "", kCaption, 1, nullptr));
    }
    void TearDown() override { platform::FlushEvents(); }

    static void Centre(const CWindow& window, int& x, int& y)
    {
        window.GetHandle()->Position(x, y);
        x += window.GetHandle()->ClientWidth() / 2;
        y += window.GetHandle()->ClientHeight() / 2;
    }
};

// Without a screen (the stand-in drivers of the tests, or no display at all) nothing waits for an
// answer: the terminal gets the caption and the text, and the call returns.
TEST_F(MessageBoxFixture, CaptionAndTextGoToStandardErrorWithoutAScreen)
{
    ASSERT_FALSE(platform::HasScreen());
    ::testing::internal::CaptureStderr();
    CMessageBox::Show("起動エラー", "一行目\nsecond line", &owner);
    CMessageBox::Show("", "no caption", nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "起動エラー\n一行目\nsecond line\nno caption\n");
}

TEST_F(MessageBoxFixture, OpensCentredOnItsOwnerOrTheDesktop)
{
    CMessageBox owned;
    ASSERT_FALSE(owned.OpenBox(&owner, "Caption", "one\ntwo"));
    EXPECT_TRUE(owned.IsOpen());
    EXPECT_EQ(owned.GetHandle()->ClientWidth(), 240);
    EXPECT_EQ(owned.GetHandle()->ClientHeight(), 2 * 20 + 60);
    EXPECT_EQ(owned.GetFocus(), CDialog::kOkButton);
    EXPECT_EQ(owned.GetParent(), &owner);
    int ownerX = 0;
    int ownerY = 0;
    int boxX = 0;
    int boxY = 0;
    Centre(owner, ownerX, ownerY);
    Centre(owned, boxX, boxY);
    EXPECT_EQ(boxX, ownerX);
    EXPECT_EQ(boxY, ownerY);
    EXPECT_TRUE(owned.OpenBox(&owner, "Again", "x"));  // one box at a time

    int screenWidth = 0;
    int screenHeight = 0;
    ASSERT_FALSE(platform::DesktopSize(screenWidth, screenHeight));
    CMessageBox alone;
    ASSERT_FALSE(alone.OpenBox(nullptr, "Caption", "text"));
    Centre(alone, boxX, boxY);
    // The outer window (3-pixel borders, a 23-pixel caption) is centred; the client lies inside.
    EXPECT_EQ(boxX, (screenWidth - (240 + 6)) / 2 + 3 + 120);
    EXPECT_EQ(boxY, (screenHeight - (80 + 29)) / 2 + 26 + 40);

    // A text wider than the desktop is cut to it rather than refused.
    CMessageBox wide;
    ASSERT_FALSE(wide.OpenBox(nullptr, "", std::string(2000, 'W')));
    EXPECT_EQ(wide.GetHandle()->ClientWidth(), screenWidth - 6);
}

TEST_F(MessageBoxFixture, EnterEscapeSpaceAClickOnOkAndClosingAnswerIt)
{
    using platform::EventKind;
    struct Case {
        const char* name;
        EventKind kind;
        int key;
        bool repeat;
        int button;
        bool onOk;
        bool answers;
    };
    const Case cases[] = {
        {"Enter", EventKind::KeyDown, 0x0D, false, 0, false, true},
        {"Escape", EventKind::KeyDown, 0x1B, false, 0, false, true},
        {"Space", EventKind::KeyDown, 0x20, false, 0, false, true},
        {"close button", EventKind::Close, 0, false, 0, false, true},
        {"left click on OK", EventKind::MouseDown, 0, false, 1, true, true},
        {"held Enter repeating", EventKind::KeyDown, 0x0D, true, 0, false, false},
        {"Tab", EventKind::KeyDown, 0x09, false, 0, false, false},
        {"letter", EventKind::KeyDown, 'A', false, 0, false, false},
        {"right click on OK", EventKind::MouseDown, 0, false, 2, true, false},
        {"left click on the text", EventKind::MouseDown, 0, false, 1, false, false},
    };
    for (const Case& c : cases) {
        CMessageBox box;
        ASSERT_FALSE(box.OpenBox(&owner, "Caption", "text")) << c.name;
        platform::Event event;
        event.kind = c.kind;
        event.windowId = box.GetHandle()->Id();
        event.virtualKey = c.key;
        event.repeat = c.repeat;
        event.button = c.button;
        const int width = box.GetHandle()->ClientWidth();
        const int height = box.GetHandle()->ClientHeight();
        // The OK button: 100 by 30, centred, 40 pixels above the bottom.
        event.x = c.onOk ? width / 2 : 15;
        event.y = c.onOk ? height - 25 : 15;
        box.WindowProc(event);
        EXPECT_EQ(!box.IsOpen(), c.answers) << c.name;
    }
}

// The box's lines are the engine's own text: the pixels equal those of the same lines drawn by
// the text renderer at the text's place, on the box's face colour.
TEST_F(MessageBoxFixture, DrawsItsLinesWithTheEnginesTextRenderer)
{
    const std::vector<std::string> lines = {"起動スクリプトの読み込みに失敗しました。", "Boot: main.iet <NG>"};
    CMessageBox box;
    ASSERT_FALSE(box.OpenBox(&owner, "起動エラー", lines[0] + "\n" + lines[1]));
    std::vector<std::uint8_t> frame;
    int width = 0;
    int height = 0;
    ASSERT_FALSE(box.GetHandle()->ReadPresentedFrame(frame, width, height));

    const auto font = platform::TextRenderer::Create("Tahoma", 20);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(width, font->MeasureWidth(lines[0]) + 20);  // the widest line and the margins
    std::vector<std::uint8_t> expected(frame.size());
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        expected[i] = expected[i + 1] = expected[i + 2] = 0xF0;
        expected[i + 3] = 0xFF;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        font->Draw(lines[i], expected.data(), width, height, width * 4, 10, 10 + 20 * static_cast<int>(i), 0x000000);
    }
    // The rows of the two lines, from the left edge to the right one.
    int differing = 0;
    int dark = 0;
    for (int y = 10; y < 50; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>((y * width + x) * 4);
            differing +=
                frame[at] != expected[at] || frame[at + 1] != expected[at + 1] || frame[at + 2] != expected[at + 2] ? 1
                                                                                                                    : 0;
            dark += frame[at] < 0x80 ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(dark, 200);  // the glyphs are there, not only the face colour
}

// A quit request (SIGTERM, SIGINT) closes the box at once and stays queued for the loop that ends
// the program; meanwhile the other windows got the messages posted to them.
TEST_F(MessageBoxFixture, QuitRequestClosesTheBoxAndStaysQueued)
{
    CMessageBox box;
    ASSERT_FALSE(box.OpenBox(&owner, "Caption", "text"));
    owner.PostMessage(7);
    ASSERT_FALSE(platform::PostQuit());
    EXPECT_FALSE(box.RunModal());
    EXPECT_FALSE(box.IsOpen());
    EXPECT_TRUE(platform::IsQuitPending(0));
    bool posted = false;
    for (const platform::Event& message : owner.received) {
        posted = posted || (message.kind == platform::EventKind::Posted && message.code == 7);
    }
    EXPECT_TRUE(posted);
}

}  // namespace
}  // namespace solvane
