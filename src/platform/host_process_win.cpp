/*
 * Gets the path of the process's executable, which a null module handle stands for.
 */
#include <windows.h>

#include "platform/host_process.h"

namespace platform {

bool QueryHostExecutablePath(char* buffer, uint32_t capacity) {
  DWORD length = GetModuleFileNameA(nullptr, buffer, capacity);
  return length != 0;
}

}  // namespace platform
