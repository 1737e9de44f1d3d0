// The module that holds the system's code (the product DLL, whatever file
// name it was loaded under, or a test program), not the host process: its
// path and its string resources. Windows: own_module_win.cpp; the native
// unit tests' fake answers FakePlatform's.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

// Its full path into buffer of capacity bytes. False when it cannot be obtained.
bool GetOwnModulePath(char* buffer, uint32_t capacity);

// One of its string resources as narrow text. Returns its length, 0 when the
// resource is missing.
uint32_t LoadOwnString(uint32_t id, char* buffer, uint32_t capacity);

#ifdef _WIN32
HMODULE OwnModuleHandle();

// Its full path; false when it does not fit MAX_PATH.
bool OwnModulePathW(wchar_t (&path)[MAX_PATH]);
#endif

}  // namespace platform
