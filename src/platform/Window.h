#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace solvane::platform {

// One top-level window on SDL2. The engine's CWindow classes hold one of these; nothing outside
// src/platform/ sees SDL. The full interface (events, styles, full screen) grows with the shell.
class Window {
public:
    struct Options {
        std::string title;
        int width = 640;       // client size in pixels
        int height = 480;
        bool resizable = false;
        bool frameless = false;
        bool hidden = false;
    };

    // Creates the window; null when no window can be made.
    static std::unique_ptr<Window> Create(const Options& options);

    virtual ~Window() = default;

    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;

    // Shows a frame of 32-bit pixels in the byte order B,G,R,A (alpha ignored) at the client
    // area's top left; pitch is the byte distance between rows. True on failure.
    virtual bool Present(const std::uint8_t* pixels, int width, int height, int pitch) = 0;

    // The last presented frame as B,G,R,A rows of width*4 bytes; for tests and screenshots.
    virtual bool ReadPresentedFrame(std::vector<std::uint8_t>& pixels, int& width, int& height) const = 0;
};

}  // namespace solvane::platform
