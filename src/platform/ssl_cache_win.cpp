// The SSL state over SChannel and WinINet, both looked up at run time.
#include "platform/ssl_cache.h"

#include <windows.h>

namespace platform {
namespace {

using SslEmptyCacheWFunction = BOOL(WINAPI*)(wchar_t* targetName, DWORD flags);
using IncrementUrlCacheHeaderDataFunction = BOOL(WINAPI*)(DWORD index, DWORD* value);

constexpr DWORD kUrlCacheHeaderIndex = 14;

// A system library, from the system directory only: the host's own folder
// comes first in the plain search and must not supply these.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  size_t nameLength = wcslen(name);
  if (length == 0 || length + 1 + nameLength + 1 > MAX_PATH) return nullptr;
  path[length] = L'\\';
  wcscpy(path + length + 1, name);
  return LoadLibraryW(path);
}

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

void ClearSslState() {
  HMODULE schannel = LoadSystemLibrary(L"SCHANNEL.DLL");
  auto emptyCache = Lookup<SslEmptyCacheWFunction>(schannel, "SslEmptyCacheW");
  HMODULE wininet = LoadSystemLibrary(L"WININET.DLL");
  auto incrementHeader = Lookup<IncrementUrlCacheHeaderDataFunction>(wininet, "IncrementUrlCacheHeaderData");

  if (emptyCache != nullptr) emptyCache(nullptr, 0);
  if (incrementHeader != nullptr) {
    DWORD value = 0;
    incrementHeader(kUrlCacheHeaderIndex, &value);
  }

  if (schannel != nullptr) FreeLibrary(schannel);
  if (wininet != nullptr) FreeLibrary(wininet);
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform
