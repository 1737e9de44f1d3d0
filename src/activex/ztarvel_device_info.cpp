// Counting and identifying the keys, presence and installation checks, the
// DSN text, and resetting keys.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/device_info.h"

using activex::NumberMethod;
using activex::TextArg;
using activex::TextMethod;

STDMETHODIMP CZTarvel::GetDeviceCount(LONG* nCount) {
  return NumberMethod(nCount, [] { return ops::GetDeviceCount(); });
}

STDMETHODIMP CZTarvel::getKeySN(BSTR* pszKeysn) {
  return TextMethod(pszKeysn, [] { return ops::GetKeySN(ops::FrontEnd::kActiveX); });
}

STDMETHODIMP CZTarvel::tarvel(LONG* lState) {
  return NumberMethod(lState, [] { return ops::Tarvel(); });
}

STDMETHODIMP CZTarvel::CheckKeyWorkStatus(LONG* lState) {
  return NumberMethod(lState, [] { return ops::CheckKeyWorkStatus(); });
}

STDMETHODIMP CZTarvel::initKey(LONG* lState) {
  return NumberMethod(lState, [] { return ops::InitKey(); });
}

STDMETHODIMP CZTarvel::initKeyEx(LONG lflag, LONG* lState) {
  return NumberMethod(lState, [&] { return ops::InitKeyEx(lflag); });
}

STDMETHODIMP CZTarvel::ZCOMGetKeyLabel(LONG lKeyIndex, BSTR* pszKeyLabel) {
  return TextMethod(pszKeyLabel, [&] { return ops::GetKeyLabel(lKeyIndex); });
}

STDMETHODIMP CZTarvel::ZCOMGetPCode(LONG lKeyIndex, LONG* lKeyPcode) {
  return NumberMethod(lKeyPcode, [&] { return ops::GetPCode(lKeyIndex); });
}

STDMETHODIMP CZTarvel::ZCOMGetTotalSize(LONG lKeyIndex, LONG* lTotalSize) {
  return NumberMethod(lTotalSize, [&] { return ops::GetTotalSize(lKeyIndex); });
}

STDMETHODIMP CZTarvel::ZCOMGetFreeSize(LONG lKeyIndex, LONG* lFreeSize) {
  return NumberMethod(lFreeSize, [&] { return ops::GetFreeSize(lKeyIndex); });
}

STDMETHODIMP CZTarvel::ZCOMGetKeySerial(LONG lKeyIndex, BSTR* pszKeyserial) {
  return TextMethod(pszKeyserial, [&] { return ops::GetKeySerial(lKeyIndex); });
}

STDMETHODIMP CZTarvel::ZCOMFormatKey(LONG lKeyIndex, BSTR szUserPin, LONG* lState) {
  return NumberMethod(lState, [&] {
    AnsiText pin(szUserPin);
    return ops::FormatKey(lKeyIndex, TextArg(pin));
  });
}

STDMETHODIMP CZTarvel::ZCOMWriteKeySerial(LONG lKeyIndex, BSTR szKeySerial, LONG* lState) {
  return NumberMethod(lState, [&] {
    AnsiText serial(szKeySerial);
    return ops::WriteKeySerial(lKeyIndex, TextArg(serial));
  });
}

STDMETHODIMP CZTarvel::GetFirstKeySN(BSTR szCSPName, BSTR* pszSNList) {
  return TextMethod(pszSNList, [&] {
    AnsiText cspName(szCSPName);
    return ops::GetFirstKeySN(TextArg(cspName));
  });
}

STDMETHODIMP CZTarvel::CertGrant(BSTR szCSPName, BSTR szUserPin, LONG* pulSucceed) {
  return NumberMethod(pulSucceed, [&] {
    AnsiText cspName(szCSPName);
    AnsiText pin(szUserPin);
    return ops::CertGrant(TextArg(cspName), TextArg(pin));
  });
}
