// Reading a small file whole, as the import of a PKCS#12 file does. Windows:
// file_read_win.cpp; the native tests' fake reads FakePlatform's files.
#pragma once

#include <cstdint>

namespace platform {

enum class FileRead {
  kRead,        // the file is in the buffer; *length bytes were read
  kCannotOpen,  // no such file, or it cannot be opened for reading unshared
  kNoSize,      // its size cannot be taken
  kTooLarge,    // larger than the buffer: nothing is read
};

// Opens an existing file for reading only, with no sharing, takes its size
// and reads it into buffer (capacity bytes). The read's own status is not
// examined: *length is what it delivered.
FileRead ReadWholeFile(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* length);

}  // namespace platform
