// A message to the user in a box of the system's own. Windows:
// message_box_win.cpp; the native unit tests' fake records it.
#pragma once

namespace platform {

// A modal message box with an OK button and no owner window.
void ShowMessage(const char16_t* text, const char16_t* caption);

}  // namespace platform
