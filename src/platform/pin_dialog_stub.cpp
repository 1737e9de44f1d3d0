// Placeholder until the PIN entry dialog lands: behaves as if cancelled.
#include "platform/platform.h"

namespace platform {
bool ShowPinDialog() { return false; }
}  // namespace platform
