// Wiping memory that held a secret (a PIN, a password).
#pragma once

#include <cstddef>

namespace platform {

// The compiler may not drop it.
void WipeMemory(void* data, size_t length);

}  // namespace platform
