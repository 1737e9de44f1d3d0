// Who shows the PIN entry dialog. The product DLL installs its dialog
// (ui/vupin_dlg.cpp); a program without it answers every prompt as refused,
// as the product does when the dialog cannot be created. The native unit
// tests' fake answers FakePlatform's.
#pragma once

namespace platform {

// Shows the dialog modally; true when it was closed with OK and the typed
// PIN is in SharedPinText (platform/shared_pin_text.h).
using PinDialogRunner = bool (*)();

void SetPinDialogRunner(PinDialogRunner runner);

// Shows the installed dialog, as PinDialogRunner.
bool ShowPinDialog();

}  // namespace platform
