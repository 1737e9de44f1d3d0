#include "platform/own_module.h"

namespace platform {

HMODULE OwnModuleHandle() {
  HMODULE module = nullptr;
  // The reference count stays unchanged, so callers must not free the handle.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModuleHandle), &module);
  return module;
}

bool OwnModulePathW(wchar_t (&path)[MAX_PATH]) {
  DWORD length = GetModuleFileNameW(OwnModuleHandle(), path, MAX_PATH);
  // A path that was cut to fit returns MAX_PATH itself, hence the strict comparison.
  return length != 0 && length < MAX_PATH;
}

bool GetOwnModulePath(char* buffer, uint32_t capacity) {
  if (capacity == 0) return false;
  DWORD length = GetModuleFileNameA(OwnModuleHandle(), buffer, capacity);
  if (length == 0 || length >= capacity) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

uint32_t LoadOwnString(uint32_t id, char* buffer, uint32_t capacity) {
  if (capacity == 0) return 0;
  buffer[0] = '\0';
  int length = LoadStringA(OwnModuleHandle(), id, buffer, static_cast<int>(capacity));
  return length > 0 ? static_cast<uint32_t>(length) : 0;
}

}  // namespace platform
