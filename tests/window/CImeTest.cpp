#include "window/CIme.h"
#include "window/CWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace solvane {
namespace {

// Keeps what the IME drew: composition text in brackets.
class FakeView : public IImeView {
public:
    std::string shown;
    void Clear() override { shown.clear(); }
    void AddString(const std::string& utf8, bool underline) override { shown += underline ? "[" + utf8 + "]" : utf8; }
    TRect<std::int32_t> GetInputRect() const override { return TRect<std::int32_t>(); }
};

struct ImeFixture : ::testing::Test {
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    CWindow window;  // never created: the messages are handed in directly
    CIme ime;
    std::vector<std::string> changes;
    int enters = 0;

    void Open(const std::string& text)
    {
        ime.Open(view, text);
        ime.SetChangeCallback([this](const std::string& t) { changes.push_back(t); });
        ime.SetEnterCallback([this] {
            ++enters;
            // The enter callback comes after the full text was reported.
            EXPECT_FALSE(changes.empty());
        });
    }
    // True when the IME consumed the message.
    bool Send(platform::EventKind kind, const std::string& text = {}, int key = 0)
    {
        platform::Event event;
        event.kind = kind;
        event.text = text;
        event.virtualKey = key;
        return !ime.OnMessage(window, event);
    }
};

TEST_F(ImeFixture, TypingAndBackspaceShowTheTextWithTheCursorMark)
{
    Open("");
    EXPECT_EQ(view->shown, "_");
    EXPECT_TRUE(changes.empty());  // the callbacks come after Open
    for (const char* c : {"a", "b", "c"}) {
        EXPECT_TRUE(Send(platform::EventKind::TextInput, c));
    }
    EXPECT_TRUE(Send(platform::EventKind::KeyDown, {}, 0x08));
    EXPECT_EQ(view->shown, "ab_");
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "abc", "ab"}));
}

TEST_F(ImeFixture, CompositionIsDrawnUnderlinedUntilItIsCommitted)
{
    Open("名前:");
    EXPECT_TRUE(Send(platform::EventKind::TextEditing, "やまだ"));
    EXPECT_EQ(view->shown, "名前:[やまだ]_");
    EXPECT_EQ(ime.GetText(), "名前:");
    // Backspace and Enter are the input method's while it composes.
    EXPECT_FALSE(Send(platform::EventKind::KeyDown, {}, 0x08));
    EXPECT_FALSE(Send(platform::EventKind::KeyDown, {}, 0x0D));
    EXPECT_TRUE(Send(platform::EventKind::TextInput, "山田"));
    EXPECT_EQ(view->shown, "名前:山田_");
    // Whole characters go with Backspace.
    EXPECT_TRUE(Send(platform::EventKind::KeyDown, {}, 0x08));
    EXPECT_EQ(ime.GetText(), "名前:山");
    // A composition given up leaves the text as it was.
    EXPECT_TRUE(Send(platform::EventKind::TextEditing, "た"));
    EXPECT_TRUE(Send(platform::EventKind::TextEditing, ""));
    EXPECT_EQ(view->shown, "名前:山_");
    EXPECT_EQ(enters, 0);
}

TEST_F(ImeFixture, EnterReportsTheTextThenEndsAndLaterKeysChangeNothing)
{
    Open("x");
    EXPECT_TRUE(Send(platform::EventKind::TextInput, "y"));
    // Other keys go on to the game.
    EXPECT_FALSE(Send(platform::EventKind::KeyDown, {}, 0x1B));
    EXPECT_FALSE(Send(platform::EventKind::KeyDown, {}, 0x41));
    EXPECT_TRUE(Send(platform::EventKind::KeyDown, {}, 0x0D));
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(changes, (std::vector<std::string>{"xy", "xy"}));
    EXPECT_TRUE(ime.IsFinished());
    EXPECT_FALSE(Send(platform::EventKind::TextInput, "z"));
    EXPECT_FALSE(Send(platform::EventKind::KeyDown, {}, 0x0D));
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(ime.GetText(), "xy");
    ime.Close();
    EXPECT_EQ(ime.GetText(), "");
    EXPECT_FALSE(ime.IsFinished());
}

}  // namespace
}  // namespace solvane
