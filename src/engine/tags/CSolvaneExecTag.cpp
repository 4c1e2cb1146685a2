/*
 * Handles the "exec" tag, which runs the window or playback command named by its "command"
 * attribute; a command it does not know does nothing. Right click, hide and backlog only raise a
 * request flag and put the engine into a timed wait that is already due, so the next frame's wait
 * serves the flag. Auto mode and skip read an optional "mode" attribute through ModeOn. Fullscreen
 * goes through OnMaximize, and minimize switches the window between minimized and restored.
 */
#include "engine/CSolvane.h"

#include "base/SystemFunctions.h"
#include "platform/Window.h"
#include "window/CWindow.h"

namespace solvane {

namespace {

// "mode" absent keeps the command's own default; otherwise anything but "0" is on.
bool ModeOn(const CScriptBlock& block, bool absent)
{
    const auto mode = block.attributes.find("mode");
    // Example: mode="1" gives true, mode="0" gives false, and no mode attribute gives the caller's
    // default.
    return mode == block.attributes.end() ? absent : mode->second != "0";
}

}  // namespace

CSolvane::TagGroup CSolvane::ExecTags()
{
    static const TagBinding tags[] = {
        {"exec", &CSolvane::TagExec},
    };
    return tags;
}

void CSolvane::TagExec(CScriptBlock& block, bool)
{
    const std::string& command = block.Get("command");
    // The three requests are served by the next frame's wait.
    const auto request = [this](bool& flag) {
        flag = true;
        SetState(State::TimedWait);
        // A deadline of the current time means the wait is already due when it is next checked.
        m_caret.deadline = GetMilliseconds();
    };
    if (command == "rclick") {
        request(m_rightClickRequested);
    } else if (command == "automode") {
        SetAutoMode(ModeOn(block, true), true);
    } else if (command == "skip") {
        // Without "mode", skip flips the current setting, while automode without "mode" always
        // turns auto mode on.
        SetCommandSkip(ModeOn(block, !m_commandSkip), true);
    } else if (command == "hide") {
        request(m_hideRequested);
    } else if (command == "backlog") {
        request(m_backlogRequested);
    } else if (command == "fullscreen") {
        OnMaximize(false);
    } else if (command == "minimize") {
        // Nothing happens when there is no window or no platform handle.
        if (platform::Window* handle = m_window != nullptr ? m_window->GetHandle() : nullptr) {
            if (handle->IsMinimized()) {
                handle->Restore();
            } else {
                handle->Minimize();
            }
        }
    }
}

}  // namespace solvane
