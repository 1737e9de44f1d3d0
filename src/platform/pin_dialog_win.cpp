// The PIN prompt of the platform seam: the installed dialog, or a refusal.
#include "platform/pin_dialog.h"

namespace platform {
namespace {
PinDialogRunner installedRunner = nullptr;
}  // namespace

void SetPinDialogRunner(PinDialogRunner runner) { installedRunner = runner; }

bool ShowPinDialog() { return installedRunner != nullptr && installedRunner(); }

}  // namespace platform
