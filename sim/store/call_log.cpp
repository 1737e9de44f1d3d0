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

// After a failed open or delete: whether it failed only for want of the file.
bool FileWasMissing() {
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

std::string FormatCallLine(const char* entry, const std::string& arguments, ZSTATUS status) {
  char result[24];
  std::snprintf(result, sizeof(result), " -> 0x%08X", static_cast<unsigned>(status));
  return std::string(entry) + "(" + arguments + ")" + result;
}

bool CallLogWriter::Open() {
  generation_ = store_.CallLogGeneration();  // before opening: a move after it opens again
  std::wstring path = store_.CallLogPath();
  file_ = OpenForAppend(path);
  if (file_ == INVALID_HANDLE_VALUE && store_.EnsureDirectory()) file_ = OpenForAppend(path);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  size_ = GetFileSizeEx(file_, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
  return true;
}

void CallLogWriter::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

void CallLogWriter::Append(const std::string& line) {
  if (file_ != INVALID_HANDLE_VALUE && generation_ != store_.CallLogGeneration()) Close();
  if (file_ == INVALID_HANDLE_VALUE && !Open()) return;
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  size_ += written;
  if (size_ > kLogRotateBytes) MoveAsideIfLarge();
}

// The size is looked at only once this process's own count says it may be
// large; the lock keeps two processes from moving the log at once.
void CallLogWriter::MoveAsideIfLarge() {
  if (!store_.Lock()) return;
  LARGE_INTEGER size{};
  if (generation_ == store_.CallLogGeneration() && GetFileSizeEx(file_, &size)) {
    size_ = static_cast<uint64_t>(size.QuadPart);
    if (size_ > kLogRotateBytes) {
      Close();
      MoveFileExW(store_.CallLogPath().c_str(), (store_.directory() + L"\\calls.old.log").c_str(),
                  MOVEFILE_REPLACE_EXISTING);
      store_.CallLogMoved();
    }
  }
  store_.Unlock();
}

bool ReadCallLog(Store& store, std::string* text) {
  text->clear();
  HANDLE file = CreateFileW(store.CallLogPath().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileWasMissing();  // no log yet: empty
  char buffer[16384];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) && got > 0) text->append(buffer, got);
  CloseHandle(file);
  return ok;
}

bool ClearCallLog(Store& store) {
  bool ok = true;
  HANDLE file = CreateFileW(store.CallLogPath().c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  else if (!FileWasMissing())
    ok = false;
  if (!DeleteFileW((store.directory() + L"\\calls.old.log").c_str()) && !FileWasMissing()) ok = false;
  store.CallLogMoved();  // writers start their size count afresh
  return ok;
}

}  // namespace sim
