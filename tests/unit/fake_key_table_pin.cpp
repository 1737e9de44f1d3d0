// The fake library's PINs (verify, change, rewrite, with retry counters) and its PIN cache.
#include "fake_key_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "token/records.h"

namespace {

// Checks and changes the two PINs of a key and keeps a PIN cache apart from them. Every comparison
// of a PIN goes through CheckPin, which owns the retry rules; verify, change and rewrite differ
// only in which PIN they check and what they store afterwards. The cache calls take a record
// instead of a handle, so they need no session, and a cached PIN is never compared with the key's
// own.
FakeKeyTable& T() { return FakeKeyTable::Get(); }

// The value a counter returns to after a right PIN. FakeKey sets its starting counters separately,
// so change both together.
constexpr int32_t kFakePinTries = 6;

// Bounded read of a NUL-terminated field of a record.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Works on the caller's counter by reference, so the user and SO PINs share these rules but not
// their tries. From 6, the first wrong PIN leaves 5 and gives kFakeStatusWrongPin; the sixth
// leaves 0 and gives kFakeStatusPinLocked.
ZSTATUS CheckPin(const std::string& pin, int32_t& triesLeft, const char* given, int32_t* retries) {
  // Missing arguments cost no try.
  if (given == nullptr || retries == nullptr) return kFakeStatusBadArgument;
  // Tested before the comparison, so once locked even the right PIN is refused.
  if (triesLeft <= 0) {
    *retries = 0;
    return kFakeStatusPinLocked;
  }
  if (pin == given) {
    // A right PIN restores all tries, so only wrong ones in a row lead to a lock. The retry output
    // is not written on success.
    triesLeft = kFakePinTries;
    return 0;
  }
  --triesLeft;
  *retries = triesLeft;
  return triesLeft == 0 ? kFakeStatusPinLocked : kFakeStatusWrongPin;
}

ZSTATUS ZSVerifyUserPin(ZHANDLE handle, const char* pin, int32_t* retries) {
  return T().OnSession("ZSVerifyUserPin", handle, [&](FakeReader& reader) {
    return CheckPin(reader.key.userPin, reader.key.userTriesLeft, pin, retries);
  });
}

ZSTATUS ZSVerifySOPin(ZHANDLE handle, const char* pin, int32_t* retries) {
  return T().OnSession("ZSVerifySOPin", handle, [&](FakeReader& reader) {
    return CheckPin(reader.key.soPin, reader.key.soTriesLeft, pin, retries);
  });
}

// Changes the PIN held in `pin` of the session's key once `oldPin` matches it.
ZSTATUS ChangePin(const char* entry, ZHANDLE handle, std::string FakeKey::*pin, int32_t FakeKey::*triesLeft,
                  const char* oldPin, const char* newPin, int32_t* retries) {
  // The member pointers choose the PIN and its counter, so both change calls share this body; a
  // caller must pass a matching pair.
  return T().OnSession(entry, handle, [&](FakeReader& reader) -> ZSTATUS {
    // Checked before the old PIN, so a null new PIN neither uses up a try nor resets the counter.
    if (newPin == nullptr) return kFakeStatusBadArgument;
    ZSTATUS status = CheckPin(reader.key.*pin, reader.key.*triesLeft, oldPin, retries);
    if (status == 0) reader.key.*pin = newPin;
    return status;
  });
}

ZSTATUS ZSChangeUserPin(ZHANDLE handle, const char* oldPin, const char* newPin, int32_t* retries) {
  return ChangePin("ZSChangeUserPin", handle, &FakeKey::userPin, &FakeKey::userTriesLeft, oldPin, newPin, retries);
}

ZSTATUS ZSChangeSOPin(ZHANDLE handle, const char* oldPin, const char* newPin, int32_t* retries) {
  return ChangePin("ZSChangeSOPin", handle, &FakeKey::soPin, &FakeKey::soTriesLeft, oldPin, newPin, retries);
}

ZSTATUS ZSReWriteUserPin(ZHANDLE handle, const char* soPin, const char* newUserPin, int32_t* retries) {
  return T().OnSession("ZSReWriteUserPin", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (newUserPin == nullptr) return kFakeStatusBadArgument;
    // The SO PIN authorises this call, so a wrong one uses up SO tries, and the retry output
    // reports those rather than the user's.
    ZSTATUS status = CheckPin(reader.key.soPin, reader.key.soTriesLeft, soPin, retries);
    if (status == 0) {
      reader.key.userPin = newUserPin;
      // Resetting the counter is what unlocks a user PIN with 0 tries left; a new PIN alone would
      // still be refused by CheckPin.
      reader.key.userTriesLeft = kFakePinTries;
    }
    return status;
  });
}

ZSTATUS ZSWriteCachedPin(CachedPinRecord* record, uint32_t size) {
  // The name comes from the record and serves for the trace and the cache key; no reader of that
  // name has to exist.
  std::string reader = record != nullptr ? Field(record->readerName, sizeof(record->readerName)) : "?";
  ZSTATUS status = T().Enter("ZSWriteCachedPin", reader);
  if (status != 0) return status;
  if (record == nullptr || size != sizeof(CachedPinRecord)) return kFakeStatusBadArgument;
  // A second write for the same reader and serial replaces the PIN.
  T().cachedPins[{reader, Field(record->serialText, sizeof(record->serialText))}] =
      Field(record->pin, sizeof(record->pin));
  // Counts successful writes, replacements included, so it can be higher than the number of cached
  // entries.
  T().cachedPinWrites++;
  return 0;
}

ZSTATUS ZSReadCachedPin(CachedPinRecord* record, uint32_t size) {
  std::string reader = record != nullptr ? Field(record->readerName, sizeof(record->readerName)) : "?";
  ZSTATUS status = T().Enter("ZSReadCachedPin", reader);
  if (status != 0) return status;
  if (record == nullptr || size != sizeof(CachedPinRecord)) return kFakeStatusBadArgument;
  // Reader and serial must both match, so a different key put into the same reader does not get
  // the earlier key's PIN.
  auto it = T().cachedPins.find({reader, Field(record->serialText, sizeof(record->serialText))});
  if (it == T().cachedPins.end()) return kFakeStatusNotFound;
  // Leaves room for the NUL. A PIN that fills the whole field, or a longer one a test put in
  // cachedPins, is cut to one byte less than the field.
  size_t length = std::min(it->second.size(), sizeof(record->pin) - 1);
  std::memcpy(record->pin, it->second.data(), length);
  record->pin[length] = '\0';
  return 0;
}

ZSTATUS ZSClearAllPin() {
  ZSTATUS status = T().Enter("ZSClearAllPin", "");
  if (status != 0) return status;
  // Drops the PINs of all readers. A scripted failure has returned by now, so it clears nothing
  // and is not counted.
  T().cachedPins.clear();
  T().clearAllPinCalls++;
  return 0;
}

}  // namespace

// Both cache calls and the clear call are exported with the PIN calls, so RemoveExport can take
// each one away singly.
void AddFakePinExports(FakeExports& exports) {
  exports["ZSVerifyUserPin"] = FakeExport(ZSVerifyUserPin);
  exports["ZSVerifySOPin"] = FakeExport(ZSVerifySOPin);
  exports["ZSChangeUserPin"] = FakeExport(ZSChangeUserPin);
  exports["ZSChangeSOPin"] = FakeExport(ZSChangeSOPin);
  exports["ZSReWriteUserPin"] = FakeExport(ZSReWriteUserPin);
  exports["ZSWriteCachedPin"] = FakeExport(ZSWriteCachedPin);
  exports["ZSReadCachedPin"] = FakeExport(ZSReadCachedPin);
  exports["ZSClearAllPin"] = FakeExport(ZSClearAllPin);
}
