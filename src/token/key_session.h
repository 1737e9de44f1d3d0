// Key index to reader name, and sessions on a key. Nothing is kept between
// calls: each operation enumerates, connects and disconnects afresh.
#pragma once

#include <cstdint>

#include "token/token_api.h"

constexpr uint32_t kReaderListSize = 210;  // GetReaderName's list buffer
constexpr uint32_t kPresentKeyTableSize = 8;

// Writes the reader of the keyIndex-th present key (state 32) into
// readerName (kReaderNameSize bytes). 0, kStatusBadKeyIndex,
// kStatusNoKeyAtIndex, or the failing status of the library.
ZSTATUS GetReaderName(int32_t keyIndex, char* readerName);

ZSTATUS ConnectKey(const char* readerName, ZHANDLE* handle);
ZSTATUS DisconnectKey(ZHANDLE handle);

// A session on one key: connected by Open, disconnected when it goes out of
// scope, so every path out of an operation closes the key.
class KeySession {
 public:
  KeySession() = default;
  KeySession(const KeySession&) = delete;
  KeySession& operator=(const KeySession&) = delete;
  ~KeySession() { Close(); }

  // Looks up keyIndex and connects; the status of the first failing step.
  ZSTATUS OpenIndex(int32_t keyIndex);
  // Connects to a reader found by the caller's own walk.
  ZSTATUS OpenReader(const char* readerName);
  // Disconnects now; returns the library's status (0 if nothing was open).
  ZSTATUS Close();

  ZHANDLE handle() const { return handle_; }
  const char* readerName() const { return readerName_; }

 private:
  ZHANDLE handle_ = nullptr;
  bool open_ = false;
  char readerName_[kReaderNameSize] = {};
};

// Walks a reader list of the library's form (names, each NUL-terminated,
// ended by an empty name) held in a buffer of `size` bytes. Stops at the
// empty name or at the end of the buffer, whichever comes first, so a list
// without its final empty name is never read past. visit(name) returns false
// to stop the walk.
template <typename Visit>
void ForEachListedName(const char* list, uint32_t size, Visit&& visit) {
  uint32_t pos = 0;
  while (pos < size && list[pos] != '\0') {
    uint32_t end = pos;
    while (end < size && list[end] != '\0') ++end;
    if (end == size) return;  // unterminated last name: not a name
    if (!visit(list + pos)) return;
    pos = end + 1;
  }
}

// Reads the reader list into buffer (size bytes): the library is asked for
// the length first, then fills the buffer. A length larger than the buffer is
// refused with kStatusInvalidArgument, never written past.
// probeStatusChecked: whether the first call's status ends the read.
ZSTATUS ReadReaderList(char* buffer, uint32_t size, uint32_t* count, bool probeStatusChecked);
