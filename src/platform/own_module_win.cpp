/*
 * Finds the module containing this code from the address of one of its own functions, and takes
 * the file path from that handle.
 */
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

}  // namespace platform
