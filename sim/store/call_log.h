// The call log: one line per library call, in calls.log of the store's
// folder, UTF-8, lines ended by CR LF:
//   ZSConnectDev(Reader 0) -> 0x00000000
//   ZSGetContainerName(Reader 0, 1) -> 0xA001000A
// The parentheses name the reader the call is about (the session's reader
// for calls on a session) and then its other arguments that are not secret;
// never a PIN, never data.
#pragma once

#include <string>

#include "store/store.h"
#include "token/zs_api.h"

namespace sim {

std::string FormatCallLine(const char* entry, const std::string& arguments, ZSTATUS status);

// Appends one line; the caller holds the store's lock. A log that has grown
// past a few megabytes is moved aside to calls.old.log first.
void AppendCallLog(Store& store, const std::string& line);

// The whole log, or "" when there is none. Under the store's lock.
bool ReadCallLog(Store& store, std::string* text);
bool ClearCallLog(Store& store);

}  // namespace sim
