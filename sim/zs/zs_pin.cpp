// The user and administrator (SO) PINs of a key, and the PIN cache. A wrong
// PIN costs one try, the last try locks the PIN, a right PIN gives all tries
// back; every PIN entry point writes the tries left through its last
// argument. The cache lives in this process's memory only, keyed by reader
// name and serial digits, and is never written anywhere.
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "store/key_rules.h"
#include "store/pin_hash.h"
#include "store/text.h"
#include "zs/library_state.h"
#include "zs/zs_exports.h"

using namespace sim;

namespace {

constexpr size_t kMaxPinArgument = 255;  // longer is refused, never read past

// A PIN argument: null or unterminated within kMaxPinArgument is no PIN.
std::optional<std::string_view> PinArgument(const char* pin) {
  if (pin == nullptr) return std::nullopt;
  size_t length = strnlen(pin, kMaxPinArgument + 1);
  if (length > kMaxPinArgument) return std::nullopt;
  return std::string_view(pin, length);
}

bool AcceptableNewPin(const std::optional<std::string_view>& pin) {
  return pin && !pin->empty() && pin->size() <= kMaxNewPinBytes;
}

void ReportRetries(int32_t* retries, int32_t value) {
  if (retries != nullptr) *retries = value;
}

// Checks `pin` against `state`, counting the try.
ZSTATUS CheckPin(PinState& state, std::string_view pin, int32_t* retries, bool& changed) {
  PinTry result = TryPin(state, pin, changed);
  ReportRetries(retries, state.retriesLeft > 0 ? state.retriesLeft : 0);
  switch (result) {
    case PinTry::kAccepted:
      return kStatusOk;
    case PinTry::kWrong:
      return kStatusWrongPin;
    case PinTry::kLocked:
      break;
  }
  return kStatusPinLocked;
}

enum class Role { kUser, kSo };

PinState& PinOf(Key& key, Role role) { return role == Role::kUser ? key.userPin : key.soPin; }

void MarkVerified(Session& session, Role role, bool verified) {
  (role == Role::kUser ? session.userVerified : session.soVerified) = verified;
  if (role == Role::kUser && !verified) session.unwrappedKeys.clear();
}

ZSTATUS Verify(const char* entry, Role role, ZHANDLE handle, const char* pin, int32_t* retries) {
  return RunKeyCall(entry, handle, "", KeyNeed::kPresentToChange, [&](KeyCall& call) {
    std::optional<std::string_view> text = PinArgument(pin);
    if (!text) return kStatusBadArgument;
    ZSTATUS status = CheckPin(PinOf(*call.key, role), *text, retries, call.changed);
    MarkVerified(call.session, role, status == kStatusOk);
    return status;
  });
}

// Proves `proof` against the `proofRole` PIN, then sets the `target` PIN.
ZSTATUS Replace(const char* entry, ZHANDLE handle, Role proofRole, const char* proof, Role target,
                const char* newPin, int32_t* retries) {
  return RunKeyCall(entry, handle, "", KeyNeed::kPresentToChange, [&](KeyCall& call) {
    std::optional<std::string_view> proofText = PinArgument(proof);
    std::optional<std::string_view> newText = PinArgument(newPin);
    if (!proofText || !AcceptableNewPin(newText)) return kStatusBadArgument;  // costs no try
    ZSTATUS status = CheckPin(PinOf(*call.key, proofRole), *proofText, retries, call.changed);
    MarkVerified(call.session, proofRole, status == kStatusOk);
    if (status != kStatusOk) return status;
    if (!SetPin(&PinOf(*call.key, target), *newText)) return kStatusStoreUnavailable;
    call.changed = true;
    return kStatusOk;
  });
}

// The PIN cache: (reader name, serial digits) -> PIN. Only touched inside a
// call's frame, which serialises this process's threads.
std::map<std::pair<std::string, std::string>, std::string> g_pinCache;

void ForgetCachedPin(std::map<std::pair<std::string, std::string>, std::string>::iterator entry) {
  Wipe(entry->second);
  g_pinCache.erase(entry);
}

// The record's three fields, each within its size and NUL-terminated.
bool ReadRecordFields(const CachedPinRecord* record, std::string* reader, std::string* serial, std::string* pin) {
  auto field = [](const char* bytes, size_t size, std::string* out) {
    size_t length = strnlen(bytes, size);
    if (length == size) return false;
    if (out != nullptr) out->assign(bytes, length);
    return true;
  };
  return field(record->readerName, sizeof(record->readerName), reader) &&
         field(record->serialText, sizeof(record->serialText), serial) &&
         field(record->pin, sizeof(record->pin), pin);
}

// The record's reader for the log and faults: its text as far as it is text.
std::string RecordReader(const CachedPinRecord* record, uint32_t size) {
  if (record == nullptr || size != sizeof(CachedPinRecord)) return "";
  size_t length = strnlen(record->readerName, sizeof(record->readerName));
  std::optional<std::string> name = Utf8FromAnsi(std::string_view(record->readerName, length));
  return name ? *name : std::string("?");
}

}  // namespace

extern "C" ZSTATUS ZSVerifyUserPin(ZHANDLE handle, const char* pin, int32_t* retries) {
  return Verify("ZSVerifyUserPin", Role::kUser, handle, pin, retries);
}

extern "C" ZSTATUS ZSVerifySOPin(ZHANDLE handle, const char* pin, int32_t* retries) {
  return Verify("ZSVerifySOPin", Role::kSo, handle, pin, retries);
}

extern "C" ZSTATUS ZSChangeUserPin(ZHANDLE handle, const char* oldPin, const char* newPin, int32_t* retries) {
  return Replace("ZSChangeUserPin", handle, Role::kUser, oldPin, Role::kUser, newPin, retries);
}

extern "C" ZSTATUS ZSChangeSOPin(ZHANDLE handle, const char* oldPin, const char* newPin, int32_t* retries) {
  return Replace("ZSChangeSOPin", handle, Role::kSo, oldPin, Role::kSo, newPin, retries);
}

// Unblocks the user PIN: the SO PIN proves the right, the user PIN gets the
// new value and all its tries back.
extern "C" ZSTATUS ZSReWriteUserPin(ZHANDLE handle, const char* soPin, const char* newUserPin, int32_t* retries) {
  return Replace("ZSReWriteUserPin", handle, Role::kSo, soPin, Role::kUser, newUserPin, retries);
}

extern "C" ZSTATUS ZSWriteCachedPin(CachedPinRecord* record, uint32_t size) {
  return RunCall("ZSWriteCachedPin", RecordReader(record, size), "", [&](Call&) {
    if (record == nullptr || size != sizeof(CachedPinRecord)) return kStatusBadArgument;
    std::string reader, serial, pin;
    if (!ReadRecordFields(record, &reader, &serial, &pin)) return kStatusBadArgument;
    auto key = std::make_pair(reader, serial);
    auto existing = g_pinCache.find(key);
    if (existing != g_pinCache.end()) ForgetCachedPin(existing);
    g_pinCache.emplace(std::move(key), pin);
    Wipe(pin);
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSReadCachedPin(CachedPinRecord* record, uint32_t size) {
  return RunCall("ZSReadCachedPin", RecordReader(record, size), "", [&](Call&) {
    if (record == nullptr || size != sizeof(CachedPinRecord)) return kStatusBadArgument;
    std::string reader, serial;
    size_t readerLength = strnlen(record->readerName, sizeof(record->readerName));
    size_t serialLength = strnlen(record->serialText, sizeof(record->serialText));
    if (readerLength == sizeof(record->readerName) || serialLength == sizeof(record->serialText))
      return kStatusBadArgument;
    reader.assign(record->readerName, readerLength);
    serial.assign(record->serialText, serialLength);
    auto found = g_pinCache.find(std::make_pair(reader, serial));
    if (found == g_pinCache.end()) return kStatusNotFound;
    SecureZeroMemory(record->pin, sizeof(record->pin));
    std::memcpy(record->pin, found->second.data(), found->second.size());  // at most 195 bytes, stored so
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSClearAllPin() {
  return RunCall("ZSClearAllPin", "", "", [&](Call&) {
    while (!g_pinCache.empty()) ForgetCachedPin(g_pinCache.begin());
    return kStatusOk;
  });
}
