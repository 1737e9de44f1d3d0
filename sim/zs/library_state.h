// What every entry point of the simulated vendor library shares: the store of
// this process, the sessions (process memory), and the frame of one call:
// one call at a time per process; a call that changes nothing runs on the
// document the process holds while no process has saved since, and every
// other call holds the store's lock from re-reading to saving; a pending
// fault is taken before any work; one line in the call log after the call,
// while the log is on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/rsa_crypto.h"
#include "store/store.h"
#include "token/zs_api.h"
#include "zs/status.h"

namespace sim {

struct Session {
  std::string reader;     // UTF-8
  uint64_t insertId = 0;  // the key the session was opened on
  bool userVerified = false;
  bool soVerified = false;
  void* transaction = nullptr;  // the key's transaction mutex while this session holds it
  // Private keys the session has unwrapped, each beside the wrapped form it came
  // from: kept while the user PIN stays verified, as a CSP's context keeps its
  // container's key (DPAPI's unwrapping costs more than a 1024-bit signature);
  // their numbers are wiped when they are dropped.
  std::vector<std::pair<std::string, std::shared_ptr<const RsaPrivateKey>>> unwrappedKeys;
};

// A call that names no session; it reads the document only.
struct Call {
  StoreDocument& doc;
};

// A call on a session. `key` is the key the session was opened on, still in
// its reader in state 32; null only for entry points that accept a removed key.
struct KeyCall {
  StoreDocument& doc;
  ZHANDLE handle;
  Session& session;
  Key* key;
  bool changed = false;
};

// What a call on a session needs of its key: present (and only read), present
// and changed by the call (set `changed`), or nothing (a removed key too).
enum class KeyNeed { kPresent, kPresentToChange, kAny };

// Runs one call that changes no key: `reader` (UTF-8, "" for none) picks the
// faults that apply and, with `details`, makes the argument summary of the
// log line.
ZSTATUS RunCall(const char* entry, const std::string& reader, const std::string& details,
                const std::function<ZSTATUS(Call&)>& body);

// Runs one call on a session. An unknown handle gives kStatusBadHandle; a
// key that has left its reader (or whose reader left state 32) gives
// kStatusKeyRemoved unless `need` is kAny. Only kPresentToChange calls may
// set `changed`.
ZSTATUS RunKeyCall(const char* entry, ZHANDLE handle, const std::string& details, KeyNeed need,
                   const std::function<ZSTATUS(KeyCall&)>& body);

// Sessions of this process; only inside a call's body.
ZHANDLE OpenSession(const std::string& reader, uint64_t insertId);
void CloseSession(ZHANDLE handle);
// Whether another session of this process holds a transaction on `reader`.
bool OtherSessionInTransaction(ZHANDLE handle, const std::string& reader);
// The reader of a session, or nothing; takes the call lock itself.
std::optional<std::string> SessionReader(ZHANDLE handle);

// This process's store (in DefaultStoreDirectory()).
Store& ProcessStore();

// A NUL-terminated narrow argument of at most `limit` bytes, as UTF-8;
// nothing when it is null, too long or not text of the ANSI code page.
std::optional<std::string> TextArgument(const char* text, size_t limit);

// The two-call convention for variable-length output: a null buffer stores
// the length needed; a buffer whose length is too small is refused with
// kStatusBufferTooSmall and the length needed, and nothing is written;
// otherwise the bytes are copied and the length says how many.
ZSTATUS WriteVariable(std::string_view bytes, char* buffer, uint32_t* length);
// The same for a text: its bytes and a terminating NUL.
ZSTATUS WriteText(std::string_view text, char* buffer, uint32_t* length);

}  // namespace sim
