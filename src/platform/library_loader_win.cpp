// Loading the vendor's libraries over Win32.
#include "platform/library_loader.h"

#include <windows.h>

namespace platform {

void* LoadLibraryFromPath(const char* path) {
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* GetExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void FreeLibraryModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

uint32_t GetSystemDirectoryPath(char* buffer, uint32_t capacity) {
  UINT length = GetSystemDirectoryA(buffer, capacity);
  return length < capacity ? length : 0;
}

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

uint32_t LastError() { return GetLastError(); }

}  // namespace platform
