#pragma once

#include "window/CDialog.h"

#include <string>

namespace solvane {

// A message box: the dialog's message form with OK alone, in a window of its own centred on its
// owner or, without one, on the desktop. Enter, Escape, Space, a click on OK and the window's
// close button answer it. While it is up the program waits for the answer, except that the
// system's request to end (SIGTERM, SIGINT) closes it at once and stays queued for the loop that
// ends the program.
class CMessageBox : public CDialog {
public:
    // Writes the caption and the text to standard error, then shows the box and waits for its
    // answer when a display shows windows to a person. Returns at once otherwise.
    static void Show(const std::string& caption, const std::string& text, CWindow* owner);

    // Opens the box without waiting; true on failure (already open, or no window can be made).
    bool OpenBox(CWindow* owner, const std::string& caption, const std::string& text);
    // Handles events until the box is answered; false when the program was asked to end, in
    // which case the request is queued again.
    bool RunModal();

    bool OnMessage(const platform::Event& message) override;

protected:
    std::uint32_t ConfirmDelay() const override { return 0; }
};

}  // namespace solvane
