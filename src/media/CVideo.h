#pragma once

#include <cstdint>
#include <string>

namespace solvane {

class CWindow;

// The full-window movie player. Movies shown over the whole window arrive with the movie
// back-ends; until then a movie never starts, so the stage draws and the engine never waits in
// its movie state.
class CVideo {
public:
    explicit CVideo(CWindow* window);
    CVideo(const CVideo&) = delete;
    CVideo& operator=(const CVideo&) = delete;
    virtual ~CVideo();

    // Starts the movie at path (UTF-8), volume 0-1000; false = started. A movie that cannot be
    // shown leaves the player idle.
    virtual bool Play(const std::string& path, std::int32_t volume);
    // Ends playback; nothing while idle.
    virtual void Stop();
    // A movie is loaded and playing.
    virtual bool IsPlaying() const { return m_playing; }

private:
    CWindow* m_window;
    bool m_playing = false;
};

}  // namespace solvane
