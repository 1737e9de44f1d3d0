/*
 * Cuts the running executable's path before its last backslash: C:\t\a.exe gives C:\t.
 */
#include "background_process.h"

std::wstring ProgramDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full = path;
  return full.substr(0, full.find_last_of(L'\\'));
}
