#include "platform/InputDevices.h"
#include "platform/Events.h"
#include "platform/Video.h"

#include <gtest/gtest.h>

// The test stands in for the system: it queues the events a quick click or key tap produces.
#include <SDL.h>

namespace solvane::platform {
namespace {

void Push(Uint32 type, SDL_Event event)
{
    event.type = type;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void DrainEvents()
{
    Event event;
    while (PollEvent(event)) {}
}

TEST(InputDevicesTest, PressAndReleaseBetweenTwoReadingsReadDownOnce)
{
    ASSERT_FALSE(InitVideo());
    FlushEvents();
    auto devices = CreateSystemInputDevices();
    std::array<bool, 256> down{};
    devices->ReadKeys(down);  // forget anything earlier

    SDL_Event button{};
    button.button.button = SDL_BUTTON_LEFT;
    Push(SDL_MOUSEBUTTONDOWN, button);
    Push(SDL_MOUSEBUTTONUP, button);
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.which = SDL_TOUCH_MOUSEID;  // touch never clicks the mouse
    Push(SDL_MOUSEBUTTONDOWN, button);
    Push(SDL_MOUSEBUTTONUP, button);
    SDL_Event key{};
    key.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
    Push(SDL_KEYDOWN, key);
    Push(SDL_KEYUP, key);
    DrainEvents();

    devices->ReadKeys(down);
    EXPECT_TRUE(down[1]);  // left button
    EXPECT_FALSE(down[2]);  // the touch press
    EXPECT_TRUE(down[16]);  // Shift
    EXPECT_TRUE(down[160]);  // left Shift

    devices->ReadKeys(down);  // the next reading sees them up again
    EXPECT_FALSE(down[1]);
    EXPECT_FALSE(down[16]);
    EXPECT_FALSE(down[160]);
}

}  // namespace
}  // namespace solvane::platform
