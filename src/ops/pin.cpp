// Checking, changing and unblocking PINs, the PIN cache step and the
// user-PIN gate of the operations that use a key's private keys.
#include "ops/pin.h"

#include <cstring>
#include <string>

#include "platform/pin_dialog.h"
#include "platform/shared_pin_text.h"
#include "platform/wipe_memory.h"
#include "token/key_session.h"
#include "token/library_call.h"

namespace ops {
namespace {

constexpr size_t kPinFieldLength = sizeof(CachedPinRecord::pin) - 1;  // 195 characters
constexpr uint32_t kRecordSize = sizeof(CachedPinRecord);
constexpr int32_t kAccepted = -1;
// Results of the older index-0 methods.
constexpr int32_t kOldMethodAccepted = 0;
constexpr int32_t kOldMethodTextMissing = 87;
constexpr int32_t kVerifyRejected = 1;
constexpr int32_t kVerifyRefused = 2;

bool FitsPinField(const char* pin) { return strnlen(pin, kPinFieldLength + 1) <= kPinFieldLength; }

// A cache record that is wiped on every path out, as it may hold a PIN.
class PinRecord {
 public:
  PinRecord() { Clear(); }
  PinRecord(const PinRecord&) = delete;
  PinRecord& operator=(const PinRecord&) = delete;
  ~PinRecord() { platform::WipeMemory(&record_, sizeof(record_)); }

  void Clear() { platform::WipeMemory(&record_, sizeof(record_)); }

  // Reader name and hardware serial digits: the key the cache entry is for.
  // False when the reader name does not fit its field.
  bool SetKey(const char* readerName, const char* serialText) {
    size_t readerLength = strnlen(readerName, sizeof(record_.readerName));
    size_t serialLength = strnlen(serialText, sizeof(record_.serialText));
    if (readerLength >= sizeof(record_.readerName) || serialLength >= sizeof(record_.serialText)) return false;
    std::memcpy(record_.readerName, readerName, readerLength);
    std::memcpy(record_.serialText, serialText, serialLength);
    return true;
  }

  // The caller has checked the length with FitsPinField.
  void SetPin(const char* pin) {
    std::memcpy(record_.pin, pin, strnlen(pin, kPinFieldLength));
  }

  // The PIN field as the library left it, always terminated.
  const char* Pin() {
    record_.pin[kPinFieldLength] = '\0';
    return record_.pin;
  }

  CachedPinRecord* get() { return &record_; }

 private:
  CachedPinRecord record_;
};

// The cache step after the library accepted a user PIN: the record for this
// key with the PIN now valid goes to ZSWriteCachedPin. Its status.
ZSTATUS CacheUserPin(ZHANDLE handle, const char* readerName, const char* pin) {
  if (!HasEntryPoints(&CTokenApi::ZSGetSerial, &CTokenApi::ZSWriteCachedPin)) return kStatusLibraryUnavailable;
  PinRecord record;
  record.SetPin(pin);
  SerialText serialText;
  ReadSerialTextUnchecked(handle, serialText);
  if (!record.SetKey(readerName, serialText)) return kStatusInvalidArgument;
  return CallEntry(&CTokenApi::ZSWriteCachedPin, record.get(), kRecordSize);
}

// The PIN entry points of the methods, and which of the texts is the user
// PIN that is valid afterwards (and so cached).
enum class PinEntry { kVerifyUser, kChangeUser, kRewriteUser, kVerifySO, kChangeSO };

bool CachesUserPin(PinEntry entry) {
  return entry == PinEntry::kVerifyUser || entry == PinEntry::kChangeUser || entry == PinEntry::kRewriteUser;
}

bool HasEntryPoint(PinEntry entry) {
  switch (entry) {
    case PinEntry::kVerifyUser: return HasEntryPoints(&CTokenApi::ZSVerifyUserPin);
    case PinEntry::kChangeUser: return HasEntryPoints(&CTokenApi::ZSChangeUserPin);
    case PinEntry::kRewriteUser: return HasEntryPoints(&CTokenApi::ZSReWriteUserPin);
    case PinEntry::kVerifySO: return HasEntryPoints(&CTokenApi::ZSVerifySOPin);
    case PinEntry::kChangeSO: return HasEntryPoints(&CTokenApi::ZSChangeSOPin);
  }
  return false;
}

// One-text entry points take `first`; two-text ones take both.
ZSTATUS CallPinEntry(PinEntry entry, ZHANDLE handle, const char* first, const char* second, int32_t* retries) {
  switch (entry) {
    case PinEntry::kVerifyUser: return CallEntry(&CTokenApi::ZSVerifyUserPin, handle, first, retries);
    case PinEntry::kChangeUser: return CallEntry(&CTokenApi::ZSChangeUserPin, handle, first, second, retries);
    case PinEntry::kRewriteUser: return CallEntry(&CTokenApi::ZSReWriteUserPin, handle, first, second, retries);
    case PinEntry::kVerifySO: return CallEntry(&CTokenApi::ZSVerifySOPin, handle, first, retries);
    case PinEntry::kChangeSO: return CallEntry(&CTokenApi::ZSChangeSOPin, handle, first, second, retries);
  }
  return kStatusLibraryUnavailable;
}

// How one attempt on a key ended.
struct PinAttempt {
  enum class Stage { kKeyUnavailable, kRejected, kAccepted };
  Stage stage = Stage::kKeyUnavailable;
  ZSTATUS status = 0;       // lookup/connection status, or the entry point's
  int32_t retries = 0;      // what the library left in the retry value
  ZSTATUS cacheStatus = 0;  // of the cache step, when it ran
};

// Looks up and opens the key, calls the entry point with the retry value
// preset to 0 and, for an accepted user PIN, runs the cache step with the
// text that is now valid. The session closes on every path.
PinAttempt AttemptOnKey(int32_t keyIndex, PinEntry entry, const char* first, const char* second) {
  PinAttempt attempt;
  KeySession session;
  attempt.status = session.OpenIndex(keyIndex);
  if (attempt.status != 0) return attempt;
  if (!HasEntryPoint(entry)) {
    attempt.status = kStatusLibraryUnavailable;
    return attempt;
  }
  attempt.retries = 0;
  attempt.status = CallPinEntry(entry, session.handle(), first, second, &attempt.retries);
  if (attempt.status != 0) {
    attempt.stage = PinAttempt::Stage::kRejected;
    return attempt;
  }
  attempt.stage = PinAttempt::Stage::kAccepted;
  if (CachesUserPin(entry)) {
    const char* validPin = entry == PinEntry::kVerifyUser ? first : second;
    attempt.cacheStatus = CacheUserPin(session.handle(), session.readerName(), validPin);
  }
  return attempt;
}

// The indexed methods of the COM object: -1, the retry value, or the status.
NumberOutcome IndexedOutcome(const PinAttempt& attempt) {
  switch (attempt.stage) {
    case PinAttempt::Stage::kKeyUnavailable: return NumberOutcome::FailureStatus(attempt.status);
    case PinAttempt::Stage::kRejected: return NumberOutcome::Failure(attempt.retries);
    case PinAttempt::Stage::kAccepted: return NumberOutcome::Success(kAccepted);
  }
  return NumberOutcome::Failure(0);
}

// The older methods on key index 0: a missing key is reported with S_OK.
NumberOutcome OldMethodOutcome(const PinAttempt& attempt) {
  switch (attempt.stage) {
    case PinAttempt::Stage::kKeyUnavailable: return NumberOutcome::CompletedWithStatus(attempt.status);
    case PinAttempt::Stage::kRejected: return NumberOutcome::Failure(attempt.retries);
    case PinAttempt::Stage::kAccepted: return NumberOutcome::Success(kOldMethodAccepted);
  }
  return NumberOutcome::Failure(0);
}

// A missing text is answered without a result and never reaches the library.
const NumberOutcome kNoResult = NumberOutcome::Failure(0);
const NumberOutcome kOverlong = NumberOutcome::FailureStatus(kStatusInvalidArgument);

}  // namespace

NumberOutcome CheckUserPin(const char* pin) {
  if (pin == nullptr) return NumberOutcome::Failure(kOldMethodTextMissing);
  if (!FitsPinField(pin)) return kOverlong;
  return OldMethodOutcome(AttemptOnKey(0, PinEntry::kVerifyUser, pin, nullptr));
}

NumberOutcome ChangeUserPin(const char* oldPin, const char* newPin) {
  if (oldPin == nullptr || newPin == nullptr) return NumberOutcome::Failure(kOldMethodTextMissing);
  if (!FitsPinField(newPin)) return kOverlong;
  return OldMethodOutcome(AttemptOnKey(0, PinEntry::kChangeUser, oldPin, newPin));
}

NumberOutcome VerifyUserPin() {
  KeySession session;
  if (session.OpenIndex(0) != 0) return kNoResult;
  if (!HasEntryPoints(&CTokenApi::ZSVerifyUserPin)) return kNoResult;

  if (!platform::ShowPinDialog()) return NumberOutcome::Failure(kVerifyRefused);
  const std::string& pin = SharedPinText::Get();
  if (!FitsPinField(pin.c_str())) {
    SharedPinText::Clear();
    return kOverlong;
  }
  int32_t retries = 0;
  ZSTATUS status = CallEntry(&CTokenApi::ZSVerifyUserPin, session.handle(), pin.c_str(), &retries);
  if (status != 0) {
    SharedPinText::Clear();
    return NumberOutcome::Failure(kVerifyRejected);
  }
  CacheUserPin(session.handle(), session.readerName(), pin.c_str());
  SharedPinText::Clear();
  return NumberOutcome::Success(kOldMethodAccepted);
}

NumberOutcome CheckUserPinAt(FrontEnd frontEnd, int32_t keyIndex, const char* pin) {
  if (pin == nullptr) return kNoResult;
  if (!FitsPinField(pin)) return kOverlong;
  PinAttempt attempt = AttemptOnKey(keyIndex, PinEntry::kVerifyUser, pin, nullptr);
  if (frontEnd == FrontEnd::kActiveX) return IndexedOutcome(attempt);
  // The plug-in: the cache write decides, and its "%d" text shows the retry
  // value otherwise (0 when the key could not be reached).
  if (attempt.stage == PinAttempt::Stage::kAccepted && attempt.cacheStatus == 0)
    return NumberOutcome::Success(kAccepted);
  return NumberOutcome::Failure(attempt.retries);
}

NumberOutcome ChangeUserPinAt(int32_t keyIndex, const char* oldPin, const char* newPin) {
  if (oldPin == nullptr || newPin == nullptr) return kNoResult;
  if (!FitsPinField(newPin)) return kOverlong;
  return IndexedOutcome(AttemptOnKey(keyIndex, PinEntry::kChangeUser, oldPin, newPin));
}

NumberOutcome UnlockUserPinAt(int32_t keyIndex, const char* adminPin, const char* newUserPin) {
  if (adminPin == nullptr || newUserPin == nullptr) return kNoResult;
  if (!FitsPinField(newUserPin)) return kOverlong;
  return IndexedOutcome(AttemptOnKey(keyIndex, PinEntry::kRewriteUser, adminPin, newUserPin));
}

NumberOutcome CheckAdminPinAt(int32_t keyIndex, const char* adminPin) {
  if (adminPin == nullptr) return kNoResult;
  return IndexedOutcome(AttemptOnKey(keyIndex, PinEntry::kVerifySO, adminPin, nullptr));
}

NumberOutcome ChangeAdminPinAt(int32_t keyIndex, const char* oldPin, const char* newPin) {
  if (oldPin == nullptr || newPin == nullptr) return kNoResult;
  return IndexedOutcome(AttemptOnKey(keyIndex, PinEntry::kChangeSO, oldPin, newPin));
}

ZSTATUS UserPinGate(ZHANDLE handle, const char* readerName) {
  if (!HasEntryPoints(&CTokenApi::ZSGetSerial, &CTokenApi::ZSReadCachedPin, &CTokenApi::ZSWriteCachedPin,
                      &CTokenApi::ZSVerifyUserPin))
    return kStatusLibraryUnavailable;

  SerialText serialText;
  ReadSerialTextUnchecked(handle, serialText);
  PinRecord record;
  if (!record.SetKey(readerName, serialText)) return kStatusInvalidArgument;
  int32_t retries = 0;
  if (CallEntry(&CTokenApi::ZSReadCachedPin, record.get(), kRecordSize) == 0 && record.Pin()[0] != '\0')
    return CallEntry(&CTokenApi::ZSVerifyUserPin, handle, record.Pin(), &retries);

  if (!platform::ShowPinDialog()) {
    SharedPinText::Clear();
    return kStatusPinDialogCancelled;
  }
  const std::string& typed = SharedPinText::Get();
  if (!FitsPinField(typed.c_str())) {
    SharedPinText::Clear();
    return kStatusInvalidArgument;
  }
  record.Clear();
  record.SetPin(typed.c_str());
  record.SetKey(readerName, serialText);
  retries = 0;
  ZSTATUS status = CallEntry(&CTokenApi::ZSVerifyUserPin, handle, record.Pin(), &retries);
  if (status == 0) CallEntry(&CTokenApi::ZSWriteCachedPin, record.get(), kRecordSize);
  SharedPinText::Clear();
  return status;
}

}  // namespace ops
