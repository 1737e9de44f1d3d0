// The WOW64 test over kernel32, looked up at run time.
#include "platform/skf_loader.h"

#include <windows.h>

namespace platform {

bool IsWow64Host() {
  using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE process, BOOL* wow64);
  HMODULE kernel32 = GetModuleHandleA("kernel32");
  if (kernel32 == nullptr) return false;
  auto isWow64Process =
      reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void*>(GetProcAddress(kernel32, "IsWow64Process")));
  // A system with WOW64 has both; one without the other is not asked.
  bool wow64Directory = GetProcAddress(kernel32, "GetSystemWow64DirectoryA") != nullptr;
  BOOL wow64 = FALSE;
  if (isWow64Process == nullptr || !wow64Directory || !isWow64Process(GetCurrentProcess(), &wow64)) return false;
  return wow64 != FALSE;
}

}  // namespace platform
