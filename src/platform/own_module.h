// The module that holds the system's code (the product DLL, whatever file
// name it was loaded under, or a test program), not the host process.
#pragma once

#include <windows.h>

namespace platform {

HMODULE OwnModuleHandle();

// Its full path; false when it does not fit MAX_PATH.
bool OwnModulePathW(wchar_t (&path)[MAX_PATH]);

}  // namespace platform
