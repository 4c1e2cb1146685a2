#pragma once

#include "window/CFps.h"

#include <memory>

namespace solvane {

// The message loop: every pending message first, then one paced frame.
class CGameApplication {
public:
    CGameApplication();
    virtual ~CGameApplication() = default;

    // Runs until Quit; returns the exit code.
    virtual int Run();
    virtual void Update() = 0;
    virtual void Draw() = 0;

    // Ends Run once the messages handled so far are done.
    void Quit() { m_quit = true; }
    // An allocation failed somewhere in a message or a frame; ends the loop.
    virtual void OnOutOfMemory() { Quit(); }
    CFps& GetFps() { return *m_fps; }

protected:
    std::shared_ptr<CFps> m_fps;

private:
    // Handles one pending message, or runs one frame when none is pending.
    void Step();

    bool m_quit = false;
};

}  // namespace solvane
