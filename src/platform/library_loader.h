// Loading a library of the key's vendor (the vendor library, the SKF
// library) and finding its file: the product implements it over Win32
// (library_loader_win.cpp); the native unit tests link a fake
// (tests/unit/fake_platform.cpp).
#pragma once

#include <cstdint>

namespace platform {

// LoadLibraryFromPath uses the altered search path, so a library's own
// dependencies are looked for beside it. Returns null on failure.
void* LoadLibraryFromPath(const char* path);
void* GetExport(void* module, const char* name);
void FreeLibraryModule(void* module);

// The system directory. Returns its length, or 0 on failure.
uint32_t GetSystemDirectoryPath(char* buffer, uint32_t capacity);

bool FileExists(const char* path);

// The calling thread's last system error number.
uint32_t LastError();

}  // namespace platform
