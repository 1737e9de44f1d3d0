// Checking, changing and unblocking the user PIN; checking and changing the
// administrator PIN. The PIN texts are wiped when the call ends (AnsiText).
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/pin.h"

using activex::CallNumber;

// No key index is passed here or in ChangeUserPin; the ZCOM forms below name the key.
STDMETHODIMP CZTarvel::CheckUserPin(BSTR pbUserPin, LONG* lState) {
  return CallNumber(lState, ops::CheckUserPin, pbUserPin);
}

STDMETHODIMP CZTarvel::ChangeUserPin(BSTR pbInputOldPin, BSTR pbInputNewPin, LONG* lState) {
  return CallNumber(lState, ops::ChangeUserPin, pbInputOldPin, pbInputNewPin);
}

STDMETHODIMP CZTarvel::VerifyUserPin(LONG* lState) { return CallNumber(lState, ops::VerifyUserPin); }

// The only PIN operation that is told its front end, so a result that depends on the front end is
// decided in CheckUserPinAt.
STDMETHODIMP CZTarvel::ZCOMCheckUserPin(LONG lKeyIndex, BSTR szUserPin, LONG* lRetryNum) {
  return CallNumber(lRetryNum, ops::CheckUserPinAt, ops::FrontEnd::kActiveX, lKeyIndex, szUserPin);
}

STDMETHODIMP CZTarvel::ZCOMChangeUserPin(LONG lKeyIndex, BSTR szOldUserPin, BSTR szNewUserPin, LONG* lRetryNum) {
  return CallNumber(lRetryNum, ops::ChangeUserPinAt, lKeyIndex, szOldUserPin, szNewUserPin);
}

// The first PIN is the administrator's, the second the user's new one. Swapped, the new user PIN
// would be presented as the administrator's.
STDMETHODIMP CZTarvel::ZCOMUnlockUserPin(LONG lKeyIndex, BSTR szAdminPin, BSTR szNewUserPin, LONG* lRetryNum) {
  return CallNumber(lRetryNum, ops::UnlockUserPinAt, lKeyIndex, szAdminPin, szNewUserPin);
}

STDMETHODIMP CZTarvel::ZCOMCheckAdminPin(LONG lKeyIndex, BSTR szAdminPin, LONG* lRretryNum) {
  return CallNumber(lRretryNum, ops::CheckAdminPinAt, lKeyIndex, szAdminPin);
}

// Both texts are administrator PINs, the old one before the new, in the same order as for the user
// PIN.
STDMETHODIMP CZTarvel::ZCOMChangeAdminPin(LONG lKeyIndex, BSTR szOldAdminPin, BSTR szNewAdminPin, LONG* lRetryNum) {
  return CallNumber(lRetryNum, ops::ChangeAdminPinAt, lKeyIndex, szOldAdminPin, szNewAdminPin);
}
