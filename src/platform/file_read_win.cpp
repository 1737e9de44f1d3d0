/*
 * Reads a whole file into the caller's buffer with a single read, after checking its size against
 * the capacity, and closes the handle on every path that follows a successful open.
 */
#include "platform/file_read.h"

#include <windows.h>

namespace platform {

FileRead ReadWholeFile(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  *length = 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileRead::kCannotOpen;
  LARGE_INTEGER size = {};
  FileRead result = FileRead::kRead;
  if (!GetFileSizeEx(file, &size)) {
    result = FileRead::kNoSize;
  } else if (size.QuadPart > capacity) {
    // A file of exactly capacity bytes is still read; one byte more ends here with *length at 0.
    result = FileRead::kTooLarge;
  } else {
    DWORD read = 0;
    ReadFile(file, buffer, capacity, &read, nullptr);
    *length = read;
  }
  CloseHandle(file);
  return result;
}

}  // namespace platform
