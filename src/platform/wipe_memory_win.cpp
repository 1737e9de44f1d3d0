#include "platform/wipe_memory.h"

#include <windows.h>

namespace platform {

void WipeMemory(void* data, size_t length) { SecureZeroMemory(data, length); }

}  // namespace platform
