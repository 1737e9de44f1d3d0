// Key index to reader name, and sessions on a key. Nothing is kept between
// calls: each operation enumerates, connects and disconnects afresh.
#pragma once

#include <cstdint>

#include "token/library_call.h"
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

// Reads the reader list into buffer (size bytes) with ReadSizeThenFill; the
// reader count the library reports goes to *count (if given) on success.
ZSTATUS ReadReaderList(char* buffer, uint32_t size, uint32_t* count, ProbeStatus probe);

// Walks the readers of a list (as ForEachListedName) with the state each one
// reports: visit(reader, state) returns false to stop. A failing state query
// ends the walk with its status; an empty ZSGetDevState slot gives
// kStatusLibraryUnavailable before any reader is asked.
template <typename Visit>
ZSTATUS ForEachReaderState(const char* list, uint32_t size, Visit&& visit) {
  PFN_ZSGetDevState getState = GetTokenApi()->ZSGetDevState;
  if (getState == nullptr) return kStatusLibraryUnavailable;
  ZSTATUS status = 0;
  ForEachListedName(list, size, [&](const char* reader) {
    uint32_t state = 0;
    status = getState(reader, &state);
    if (status != 0) return false;
    return visit(reader, state);
  });
  return status;
}

// Walks the readers of a list that hold a present key (state 32), in list
// order: visit(reader) returns false to stop. Status as ForEachReaderState.
template <typename Visit>
ZSTATUS ForEachPresentKey(const char* list, uint32_t size, Visit&& visit) {
  return ForEachReaderState(list, size, [&](const char* reader, uint32_t state) {
    return state != kReaderStatePresent || visit(reader);
  });
}

// Opens the key at keyIndex, runs step(session) and closes the key: the
// status of the lookup or connection, else step's.
template <typename Step>
ZSTATUS WithKeyAt(int32_t keyIndex, Step&& step) {
  KeySession session;
  ZSTATUS status = session.OpenIndex(keyIndex);
  if (status != 0) return status;
  return step(session);
}

// The serial text: a key's 8-byte hardware serial as 16 uppercase hex digits.
constexpr uint32_t kSerialTextSize = 2 * kSerialBytes + 1;
using SerialText = char[kSerialTextSize];

// Reads the serial text of an open key; on failure the text is empty and the
// status is returned.
ZSTATUS ReadSerialText(ZHANDLE handle, SerialText& text);

// The serial text where the read's status is not examined: the digits of the
// cleared serial buffer as the library left it (zeros when nothing was read).
void ReadSerialTextUnchecked(ZHANDLE handle, SerialText& text);
