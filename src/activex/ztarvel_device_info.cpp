// Counting and identifying the keys, presence and installation checks, the
// DSN text, and resetting keys.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/device_info.h"

using activex::CallNumber;
using activex::CallText;

// The operation does not see nCount: it returns an outcome, and CallNumber turns that into the
// number and the HRESULT.
STDMETHODIMP CZTarvel::GetDeviceCount(LONG* nCount) { return CallNumber(nCount, ops::GetDeviceCount); }
// The one operation in this group that is told its front end.
STDMETHODIMP CZTarvel::getKeySN(BSTR* pszKeysn) { return CallText(pszKeysn, ops::GetKeySN, ops::FrontEnd::kActiveX); }
STDMETHODIMP CZTarvel::tarvel(LONG* lState) { return CallNumber(lState, ops::Tarvel); }
STDMETHODIMP CZTarvel::CheckKeyWorkStatus(LONG* lState) { return CallNumber(lState, ops::CheckKeyWorkStatus); }
// Passes neither a key index nor a PIN, unlike ZCOMFormatKey, which names one key and supplies the
// user PIN.
STDMETHODIMP CZTarvel::initKey(LONG* lState) { return CallNumber(lState, ops::InitKey); }
STDMETHODIMP CZTarvel::initKeyEx(LONG lflag, LONG* lState) { return CallNumber(lState, ops::InitKeyEx, lflag); }

STDMETHODIMP CZTarvel::ZCOMGetKeyLabel(LONG lKeyIndex, BSTR* pszKeyLabel) {
  return CallText(pszKeyLabel, ops::GetKeyLabel, lKeyIndex);
}

STDMETHODIMP CZTarvel::ZCOMGetPCode(LONG lKeyIndex, LONG* lKeyPcode) {
  return CallNumber(lKeyPcode, ops::GetPCode, lKeyIndex);
}

STDMETHODIMP CZTarvel::ZCOMGetTotalSize(LONG lKeyIndex, LONG* lTotalSize) {
  return CallNumber(lTotalSize, ops::GetTotalSize, lKeyIndex);
}

STDMETHODIMP CZTarvel::ZCOMGetFreeSize(LONG lKeyIndex, LONG* lFreeSize) {
  return CallNumber(lFreeSize, ops::GetFreeSize, lKeyIndex);
}

// Goes to GetKeySerial by index, whereas getKeySN uses another operation, GetKeySN. Do not assume
// that both give the same text for a key.
STDMETHODIMP CZTarvel::ZCOMGetKeySerial(LONG lKeyIndex, BSTR* pszKeyserial) {
  return CallText(pszKeyserial, ops::GetKeySerial, lKeyIndex);
}

STDMETHODIMP CZTarvel::ZCOMFormatKey(LONG lKeyIndex, BSTR szUserPin, LONG* lState) {
  return CallNumber(lState, ops::FormatKey, lKeyIndex, szUserPin);
}

// The index picks the key to change and the text is the new serial; no PIN is among the arguments.
STDMETHODIMP CZTarvel::ZCOMWriteKeySerial(LONG lKeyIndex, BSTR szKeySerial, LONG* lState) {
  return CallNumber(lState, ops::WriteKeySerial, lKeyIndex, szKeySerial);
}

STDMETHODIMP CZTarvel::GetFirstKeySN(BSTR szCSPName, BSTR* pszSNList) {
  return CallText(pszSNList, ops::GetFirstKeySN, szCSPName);
}

// In spite of the prefix of pulSucceed, the result is a signed LONG, so a value with the top bit
// set reaches the script as a negative number.
STDMETHODIMP CZTarvel::CertGrant(BSTR szCSPName, BSTR szUserPin, LONG* pulSucceed) {
  return CallNumber(pulSucceed, ops::CertGrant, szCSPName, szUserPin);
}
