// The call log: one line per library call, in calls.log of the store's
// folder, UTF-8, lines ended by CR LF:
//   ZSConnectDev(Reader 0) -> 0x00000000
//   ZSGetContainerName(Reader 0, 1) -> 0xA001000A
// The parentheses name the reader the call is about (the session's reader
// for calls on a session) and then its other arguments that are not secret;
// never a PIN, never data. The simulated drive writes its requests here too
// (DriveSend(K, 80 34 ...)): the command bytes sent to the key, which carry
// no secret.
#pragma once

#include <string>

#include "store/store.h"
#include "token/zs_api.h"

namespace sim {

std::string FormatCallLine(const char* entry, const std::string& arguments, ZSTATUS status);

// Appends lines to the log of one store through a handle kept open. Lines of
// several processes do not mix: each is one write at the end of the file.
// Writing needs no lock; a log that has grown past a few megabytes is moved
// aside to calls.old.log under the store's lock.
class CallLogWriter {
 public:
  explicit CallLogWriter(Store& store) : store_(store) {}
  CallLogWriter(const CallLogWriter&) = delete;
  CallLogWriter& operator=(const CallLogWriter&) = delete;
  ~CallLogWriter() { Close(); }

  // A log that cannot be written never fails the call: the line is dropped.
  void Append(const std::string& line);

 private:
  bool Open();
  void Close();
  void MoveAsideIfLarge();

  Store& store_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  uint64_t generation_ = 0;  // the store's CallLogGeneration() when file_ was opened
  uint64_t size_ = 0;        // at least what the file holds, as far as this process knows
};

// The whole log, or "" when there is none. Under the store's lock.
bool ReadCallLog(Store& store, std::string* text);
// Empties the log in place, so writers that hold it open go on writing into
// it. Under the store's lock.
bool ClearCallLog(Store& store);

}  // namespace sim
