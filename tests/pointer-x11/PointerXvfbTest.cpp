// Runs under Xvfb (no window manager): a game in a real X window whose mouse buttons are pressed
// through the X server's XTEST extension, as a desktop's mouse is, so that a held button grabs the
// pointer as it does for a player. The pointer moves either as device motion (XTEST) or as a warp
// of the pointer (what desktop automation such as xdotool does): a warp moves no device, so only
// the window's own motion events see it.
// Google Test and the engine first: the X11 headers define macros (None, Bool, Status) that clash.
#include <gtest/gtest.h>

#include "support/GameRunner.h"
#include "support/ImageFixtures.h"

#include "display/CLayerSet.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "display/CUISlider.h"
#include "display/ILayer.h"
#include "engine/CSolvaneVariables.h"
#include "platform/Events.h"
#include "platform/Video.h"
#include "window/CGameWindow.h"
#include "window/CInputBase.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <memory>
#include <string>

namespace solvane {
namespace {

constexpr int kClientWidth = 320;
constexpr int kClientHeight = 240;

enum class Motion { Device, Warp };

// The test's own connection to the X server: pointer moves and button presses, in the game
// window's client pixels.
class XTestPointer {
public:
    explicit XTestPointer(Motion motion) : m_display(XOpenDisplay(nullptr)), m_motion(motion) {}
    ~XTestPointer()
    {
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
        }
    }
    XTestPointer(const XTestPointer&) = delete;
    XTestPointer& operator=(const XTestPointer&) = delete;

    bool Available() const
    {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        return m_display != nullptr && XTestQueryExtension(m_display, &event, &error, &major, &minor) != 0;
    }
    void SetOrigin(int x, int y)
    {
        m_originX = x;
        m_originY = y;
    }
    void MoveTo(int clientX, int clientY)
    {
        if (m_display == nullptr) {
            return;
        }
        const int x = m_originX + clientX;
        const int y = m_originY + clientY;
        if (m_motion == Motion::Device) {
            XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        } else {
            XWarpPointer(m_display, 0, DefaultRootWindow(m_display), 0, 0, 0, 0, x, y);
        }
        XSync(m_display, False);
    }
    void Button(bool down)
    {
        if (m_display == nullptr) {
            return;
        }
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
    Motion m_motion;
    int m_originX = 0;
    int m_originY = 0;
};

// A track 200 x 10 at (10, 20) with a knob 20 x 10, bound to "volume" from 20 to 120; a
// draggable card 20 x 20 at (40, 120) whose drag events note where the card is.
const char kScript[] = "[slider id=vol x=10 y=20 width=200 background_path=track.png controller_path=knob.png "
                       "var_min=20 var_max=120 var_name=volume]\n"
                       "[lyc id=card file=card.png]\n"
                       "[lyprop id=card left=40 top=120 draggable=1]\n"
                       "[lyevent id=card type=drag mode=init label=drag call=1]\n"
                       "[flip]\n"
                       "[stop]\n"
                       "*drag\n"
                       "[var name=seen system=get_layer_info id=card]\n"
                       "[var name=drags data=$drags+1]\n"
                       "[return]\n";

class PointerXvfbTest : public testing::TestWithParam<Motion> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(platform::InitVideo());
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        ASSERT_TRUE(m_pointer.Available()) << "the X server has no XTEST extension";
        m_window = std::make_unique<CGameWindow>();
        ASSERT_FALSE(
            m_window->Create(100, 80, kClientWidth, kClientHeight, "PointerXvfb", "", 0x00CA0000u, 1, nullptr));
        SDL_Window* window = SDL_GetWindowFromID(m_window->GetHandle()->Id());
        ASSERT_NE(window, nullptr);
        // Without a window manager nobody gives the window the keyboard: the input answers only
        // while its window is in front.
        ASSERT_TRUE(Pump([window] { return (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0; }));
        SDL_RaiseWindow(window);
        SDL_SetWindowInputFocus(window);
        ASSERT_TRUE(Pump([window] { return SDL_GetKeyboardFocus() == window; }));
        int x = 0;
        int y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        m_pointer.SetOrigin(x, y);

        test::GameRunner::Options options = test::GameRunner::Options::ErrorsOnly();
        options.screenWidth = kClientWidth;
        options.screenHeight = kClientHeight;
        options.window = m_window.get();
        options.systemInput = true;
        options.beforeBoot = [](CSolvane& engine) { engine.GetVariables().SetInt("volume", 70); };
        m_game = std::make_unique<test::GameRunner>(options);
        m_game->WriteFiles({{"first.iet", kScript},
                            {"track.png", test::SolidRgbPng(200, 10, 0x80)},
                            {"knob.png", test::SolidRgbPng(20, 10, 0x80)},
                            {"card.png", test::SolidRgbPng(20, 20, 0x80)}});
        ASSERT_FALSE(m_game->Boot());
        m_game->Step();
        ASSERT_EQ(m_game->Engine().GetState(), State::Stopped);
    }
    void TearDown() override
    {
        m_pointer.Button(false);
        m_game.reset();
        m_window.reset();
    }

    // Hands the window its pending events until the condition holds (at most five seconds).
    bool Pump(const std::function<bool()>& done)
    {
        for (int i = 0; i < 1000; ++i) {
            platform::Event event;
            while (platform::PollEvent(event)) {
                if (m_window) {
                    m_window->WindowProc(event);
                }
            }
            if (done()) {
                return true;
            }
            SDL_Delay(5);
        }
        return false;
    }
    // Runs frames, with the window's events handed over between them, until the condition holds.
    bool StepUntil(const std::function<bool()>& done)
    {
        return Pump([this, &done] {
            m_game->Step();
            return done();
        });
    }
    bool PointerAt(int x, int y)
    {
        m_pointer.MoveTo(x, y);
        return StepUntil([this, x, y] {
            const TPoint<std::int32_t> seen = m_game->Engine().GetInput()->GetMousePointInt();
            return seen.GetX() == x && seen.GetY() == y;
        });
    }
    std::shared_ptr<CUISlider> Slider()
    {
        return std::dynamic_pointer_cast<CUISlider>(m_game->Stage().GetUIObjects().at("vol"));
    }

    XTestPointer m_pointer{GetParam()};
    std::unique_ptr<CGameWindow> m_window;
    std::unique_ptr<test::GameRunner> m_game;
};

TEST_P(PointerXvfbTest, TheSliderKnobFollowsThePointerWhileTheButtonIsHeld)
{
    // 70 puts the knob's left at 10 + 50 * 180 / 100 = 100, its centre at 110.
    ASSERT_EQ(Slider()->GetControllerLayer()->GetLeft(), 100.0f);
    ASSERT_TRUE(PointerAt(110, 25));
    m_pointer.Button(true);
    ASSERT_TRUE(StepUntil([this] { return Slider()->IsDragging(); }));

    struct Move {
        int x;
        float knobLeft;
        const char* value;
    };
    // The knob's left is x + 0.5 less half the knob; the variable 20 + 100 * (left - 10) / 180.
    const Move moves[] = {
        {70, 60.5f, "48"},  // 20 + 28.05
        {150, 140.5f, "92"},  // 20 + 72.5
        {319, 190.0f, "120"},  // past the track, at the window's last column: the end of the track
        {40, 30.5f, "31"},  // 20 + 11.4
    };
    for (const Move& move : moves) {
        m_pointer.MoveTo(move.x, 25);
        EXPECT_TRUE(StepUntil([this, &move] { return m_game->Variable("volume") == move.value; }))
            << "at " << move.x << " the variable is still " << m_game->Variable("volume");
        EXPECT_EQ(Slider()->GetControllerLayer()->GetLeft(), move.knobLeft) << move.x;
    }

    m_pointer.Button(false);
    ASSERT_TRUE(StepUntil([this] { return !Slider()->IsDragging(); }));
    ASSERT_TRUE(PointerAt(150, 25));
    m_game->Step(3);
    EXPECT_EQ(m_game->Variable("volume"), "31");
    EXPECT_EQ(m_game->Log(), "");
}

TEST_P(PointerXvfbTest, ADraggedLayerAndItsDragEventsFollowThePointer)
{
    const std::shared_ptr<CLayerSet> card = m_game->Stage().GetRootLayer()->FindLayer("card");
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(PointerAt(50, 130));
    m_pointer.Button(true);
    ASSERT_TRUE(StepUntil([this] { return !m_game->Variable("drags").empty(); }));

    struct Move {
        int x;
        int y;
        const char* left;
        const char* top;
    };
    // The card keeps its offset from the pointer: (40, 120) plus the pointer's way from (50, 130).
    const Move moves[] = {
        {70, 140, "60", "130"},
        {120, 90, "110", "80"},
        {300, 200, "290", "190"},
    };
    for (const Move& move : moves) {
        m_pointer.MoveTo(move.x, move.y);
        EXPECT_TRUE(StepUntil([this, &move] {
            return m_game->Variable("seen.left") == move.left && m_game->Variable("seen.top") == move.top;
        })) << "at "
            << move.x << "," << move.y << " the drag event saw " << m_game->Variable("seen.left") << ","
            << m_game->Variable("seen.top");
        EXPECT_EQ(card->GetLeft(), static_cast<float>(std::stoi(move.left)));
        EXPECT_EQ(card->GetTop(), static_cast<float>(std::stoi(move.top)));
    }

    // Released, the card stays where it was let go.
    m_pointer.Button(false);
    ASSERT_TRUE(StepUntil([this] { return !m_game->Engine().GetInput()->IsDown(InputKey::LeftButton); }));
    ASSERT_TRUE(PointerAt(20, 20));
    m_game->Step(3);
    EXPECT_EQ(card->GetLeft(), 290.0f);
    EXPECT_EQ(card->GetTop(), 190.0f);
    EXPECT_EQ(m_game->Log(), "");
}

INSTANTIATE_TEST_SUITE_P(Moves, PointerXvfbTest, testing::Values(Motion::Device, Motion::Warp),
                         [](const testing::TestParamInfo<Motion>& info) {
                             return info.param == Motion::Device ? "DeviceMotion" : "PointerWarp";
                         });

}  // namespace
}  // namespace solvane
