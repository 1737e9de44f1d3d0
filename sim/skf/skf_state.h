// What every entry point of the simulated SKF library shares: the store of
// this process, the device and application handles and the login state of
// each application (process memory), and the frame of one call: one call at
// a time per process; a call that changes nothing runs on the document the
// process holds while no process has saved since, every other call holds the
// store's lock from re-reading to saving; a pending fault is taken before
// any work; one line in the call log after the call, while the log is on.
// The SKF device of a key is the key itself, named after its reader.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "skf/sar.h"
#include "store/store.h"

namespace sim::skf {

// Whether the application's PINs have been verified in this process.
struct LoginState {
  bool admin = false;
  bool user = false;
};

// A call on a device handle: the device's key, still in its reader in state 32.
struct DeviceCall {
  StoreDocument& doc;
  const std::string& reader;
  Key& key;
  uint64_t insertId;
  bool changed = false;
};

// A call on an application handle: the application, still on its key.
struct ApplicationCall {
  StoreDocument& doc;
  const std::string& reader;
  Key& key;
  SkfApplication& application;
  LoginState& login;
  bool changed = false;
};

// A call that names no handle. `reader` (UTF-8, "" for none) picks the faults
// that apply and, with `details`, makes the log line.
SKFSTATUS RunCall(const char* entry, const std::string& reader, const std::string& details, bool changes,
                  const std::function<SKFSTATUS(StoreDocument&, bool& changed)>& body);
// A call on a device: kSarInvalidHandle for an unknown handle,
// kSarDeviceRemoved once its key has left.
SKFSTATUS RunDeviceCall(const char* entry, SKFHANDLE device, const std::string& details, bool changes,
                        const std::function<SKFSTATUS(DeviceCall&)>& body);
// A call on an application: as a device call, and
// kSarApplicationNotExists once the application is gone. The log line names
// the reader and the application, then `details`.
SKFSTATUS RunApplicationCall(const char* entry, SKFHANDLE application, const std::string& details, bool changes,
                             const std::function<SKFSTATUS(ApplicationCall&)>& body);

// The library's load and unload (DllMain): the call log shows
// "SKFAPI58214.dll loaded" before the first call after a load and
// "SKFAPI58214.dll unloaded" when a library that made calls is freed.
void NoteLoaded();
void NoteUnloaded();

// Handles; only inside a call's body (the call lock is held).
SKFHANDLE OpenDevice(const std::string& reader, uint64_t insertId);
bool CloseDevice(SKFHANDLE device);
SKFHANDLE OpenApplication(SKFHANDLE device, const std::string& reader, uint64_t insertId, const std::string& name);
bool CloseApplication(SKFHANDLE application);
// Forgets the login state of every application of the key (erase).
void ForgetLogins(const std::string& reader, uint64_t insertId);
LoginState& LoginOf(const std::string& reader, uint64_t insertId, const std::string& application);
// The reader of a handle, for the log of calls that close it.
std::string ReaderOfDevice(SKFHANDLE device);
std::string ReaderOfApplication(SKFHANDLE application);

// A NUL-terminated narrow argument of 1 to `limit` bytes as UTF-8; nothing
// when it is null, empty, too long or not text of the ANSI code page.
std::optional<std::string> NameArgument(const char* text, size_t limit);

// A GM/T 0016 name list (names each NUL-terminated, an empty name last; no
// names is one NUL): a null buffer gets the size; a size too small gets
// kSarBufferTooSmall with the size needed, and nothing is written.
SKFSTATUS WriteNameList(const std::vector<std::string>& utf8Names, char* list, uint32_t* size);

// Whether an access right admits the application's current login.
bool RightAdmits(uint32_t right, const LoginState& login);

}  // namespace sim::skf
