/*
 * Asks Windows for the running executable's path as ANSI text; a zero length is reported as
 * failure.
 */
#include <windows.h>

#include "npapi/plugin_container.h"

namespace npapi {

bool QueryHostExecutablePath(char* buffer, uint32_t capacity) {
  DWORD length = GetModuleFileNameA(nullptr, buffer, capacity);
  return length != 0;
}

}  // namespace npapi
