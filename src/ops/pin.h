// Checking, changing and unblocking the user PIN; checking and changing the
// administrator (SO) PIN.
#pragma once

#include <cstdint>

#include "ops/outcome.h"
#include "token/zs_api.h"

namespace ops {

// Older methods, always on key index 0. Texts may be null (missing).
NumberOutcome CheckUserPin(const char* pin);
NumberOutcome ChangeUserPin(const char* oldPin, const char* newPin);
NumberOutcome VerifyUserPin();  // asks in the PIN entry dialog

// Indexed methods. Value: -1 when accepted, the retry value when rejected,
// or the failing lookup/connection status. The plug-in's ZCOMCheckUserPin
// differs (the cache write decides, and a missing key gives 0): the value is
// then the number its "%d" result text shows.
NumberOutcome CheckUserPinAt(FrontEnd frontEnd, int32_t keyIndex, const char* pin);
NumberOutcome ChangeUserPinAt(int32_t keyIndex, const char* oldPin, const char* newPin);
NumberOutcome UnlockUserPinAt(int32_t keyIndex, const char* adminPin, const char* newUserPin);
NumberOutcome CheckAdminPinAt(int32_t keyIndex, const char* adminPin);
NumberOutcome ChangeAdminPinAt(int32_t keyIndex, const char* oldPin, const char* newPin);

// The PIN step of the operations that change containers or use private
// keys: cached PIN, or the dialog, verified on the open session. 0, the
// verification status, or kStatusPinDialogCancelled. Never closes the session.
ZSTATUS UserPinGate(ZHANDLE handle, const char* readerName);

}  // namespace ops
