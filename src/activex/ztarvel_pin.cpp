// Checking, changing and unblocking the user PIN; checking and changing the
// administrator PIN. The PIN texts are wiped when the call ends (AnsiText).
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/pin.h"

using activex::NumberMethod;
using activex::TextArg;

STDMETHODIMP CZTarvel::CheckUserPin(BSTR pbUserPin, LONG* lState) {
  return NumberMethod(lState, [&] {
    AnsiText pin(pbUserPin);
    return ops::CheckUserPin(TextArg(pin));
  });
}

STDMETHODIMP CZTarvel::ChangeUserPin(BSTR pbInputOldPin, BSTR pbInputNewPin, LONG* lState) {
  return NumberMethod(lState, [&] {
    AnsiText oldPin(pbInputOldPin);
    AnsiText newPin(pbInputNewPin);
    return ops::ChangeUserPin(TextArg(oldPin), TextArg(newPin));
  });
}

STDMETHODIMP CZTarvel::VerifyUserPin(LONG* lState) {
  return NumberMethod(lState, [] { return ops::VerifyUserPin(); });
}

STDMETHODIMP CZTarvel::ZCOMCheckUserPin(LONG lKeyIndex, BSTR szUserPin, LONG* lRetryNum) {
  return NumberMethod(lRetryNum, [&] {
    AnsiText pin(szUserPin);
    return ops::CheckUserPinAt(ops::FrontEnd::kActiveX, lKeyIndex, TextArg(pin));
  });
}

STDMETHODIMP CZTarvel::ZCOMChangeUserPin(LONG lKeyIndex, BSTR szOldUserPin, BSTR szNewUserPin, LONG* lRetryNum) {
  return NumberMethod(lRetryNum, [&] {
    AnsiText oldPin(szOldUserPin);
    AnsiText newPin(szNewUserPin);
    return ops::ChangeUserPinAt(lKeyIndex, TextArg(oldPin), TextArg(newPin));
  });
}

STDMETHODIMP CZTarvel::ZCOMUnlockUserPin(LONG lKeyIndex, BSTR szAdminPin, BSTR szNewUserPin, LONG* lRetryNum) {
  return NumberMethod(lRetryNum, [&] {
    AnsiText adminPin(szAdminPin);
    AnsiText newPin(szNewUserPin);
    return ops::UnlockUserPinAt(lKeyIndex, TextArg(adminPin), TextArg(newPin));
  });
}

STDMETHODIMP CZTarvel::ZCOMCheckAdminPin(LONG lKeyIndex, BSTR szAdminPin, LONG* lRretryNum) {
  return NumberMethod(lRretryNum, [&] {
    AnsiText adminPin(szAdminPin);
    return ops::CheckAdminPinAt(lKeyIndex, TextArg(adminPin));
  });
}

STDMETHODIMP CZTarvel::ZCOMChangeAdminPin(LONG lKeyIndex, BSTR szOldAdminPin, BSTR szNewAdminPin, LONG* lRetryNum) {
  return NumberMethod(lRetryNum, [&] {
    AnsiText oldPin(szOldAdminPin);
    AnsiText newPin(szNewAdminPin);
    return ops::ChangeAdminPinAt(lKeyIndex, TextArg(oldPin), TextArg(newPin));
  });
}
