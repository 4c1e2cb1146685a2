#pragma once

namespace solvane::platform {

// The system's text input: while it is on, typed text arrives as TextInput events and the input
// method's composition as TextEditing events. The input method draws its own candidate list next
// to the rectangle given here (client pixels of the window with the keyboard focus).
void StartTextInput();
void StopTextInput();
bool IsTextInputActive();
void SetTextInputRect(int x, int y, int width, int height);

}  // namespace solvane::platform
