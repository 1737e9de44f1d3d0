#include "store/call_log.h"

#include <windows.h>

#include <cstdio>

namespace sim {

namespace {

constexpr DWORD kLogRotateBytes = 8u * 1024 * 1024;

HANDLE OpenForAppend(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string FormatCallLine(const char* entry, const std::string& arguments, ZSTATUS status) {
  char result[24];
  std::snprintf(result, sizeof(result), " -> 0x%08X", static_cast<unsigned>(status));
  return std::string(entry) + "(" + arguments + ")" + result;
}

void AppendCallLog(Store& store, const std::string& line) {
  std::wstring path = store.CallLogPath();
  HANDLE file = OpenForAppend(path);
  if (file == INVALID_HANDLE_VALUE && store.EnsureDirectory()) file = OpenForAppend(path);
  if (file == INVALID_HANDLE_VALUE) return;  // a log that cannot be written never fails the call
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > kLogRotateBytes) {
    CloseHandle(file);
    MoveFileExW(path.c_str(), (store.directory() + L"\\calls.old.log").c_str(), MOVEFILE_REPLACE_EXISTING);
    file = OpenForAppend(path);
    if (file == INVALID_HANDLE_VALUE) return;
  }
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

bool ReadCallLog(Store& store, std::string* text) {
  text->clear();
  HANDLE file = CreateFileW(store.CallLogPath().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;  // no log yet
  }
  char buffer[16384];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) && got > 0) text->append(buffer, got);
  CloseHandle(file);
  return ok;
}

bool ClearCallLog(Store& store) {
  bool ok = true;
  for (const std::wstring& path : {store.CallLogPath(), store.directory() + L"\\calls.old.log"}) {
    if (DeleteFileW(path.c_str())) continue;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ok = false;
  }
  return ok;
}

}  // namespace sim
