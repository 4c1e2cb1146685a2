#pragma once

#include <memory>

namespace solvane::platform {

// What the system reports that ends a full-window movie.
enum class PowerNotice {
    None,
    SessionLocked,
    ScreenSaverStarted,
    MonitorOff,
};

// Listens for the session being locked, the screen saver starting and the monitor being switched
// off, only between Start and Stop: the full-window movie player starts it with each movie, so
// nothing listens while no movie plays. Tests hand in their own.
class PowerNotifications {
public:
    virtual ~PowerNotifications() = default;

    // Begins listening; a source the system lacks (no bus, no service, no extension) is skipped
    // silently. A second Start begins afresh.
    virtual void Start() = 0;
    // Stops listening and lets every source go.
    virtual void Stop() = 0;
    // The first notice since Start or the last Poll, or None; never waits.
    virtual PowerNotice Poll() = 0;
};

// The running system's: logind's Lock signal for this session (system bus), the screen saver's
// ActiveChanged(true) (session bus) and the X server's DPMS state leaving "on". libdbus, libX11
// and libXext are loaded at the first Start.
std::unique_ptr<PowerNotifications> CreateSystemPowerNotifications();

}  // namespace solvane::platform
