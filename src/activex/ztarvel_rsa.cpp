// RSA on the key and in software, and digests.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/rsa.h"

using activex::CallNumber;
using activex::CallText;
using ops::FrontEnd;

// The only method here with a number result. The new key is not returned; its public part is
// fetched with ZCOMExportRSAPubKey for the same index, container and key spec.
STDMETHODIMP CZTarvel::ZCOMZSGenRSA(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, LONG* lState) {
  return CallNumber(lState, ops::GenerateRsaKey, lKeyIndex, szContainName, lKeySpec);
}

STDMETHODIMP CZTarvel::ZCOMExportRSAPubKey(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR* RSAPubKey) {
  return CallText(RSAPubKey, ops::ExportRsaPublicKey, lKeyIndex, szContainName, lKeySpec);
}

STDMETHODIMP CZTarvel::ZCOMRSAEnCrypt(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR origData,
                                      BSTR* cryptData) {
  return CallText(cryptData, ops::RsaEncrypt, lKeyIndex, szContainName, lKeySpec, origData);
}

// RSA decryption needs the private key of the pair that encrypted, so the index, container and key
// spec must lead to the same pair as in the encryption.
STDMETHODIMP CZTarvel::ZCOMRSADeCrypt(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR cryptData,
                                      BSTR* origData) {
  return CallText(origData, ops::RsaDecrypt, lKeyIndex, szContainName, lKeySpec, cryptData);
}

STDMETHODIMP CZTarvel::ZCOMRSASign(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR szOrigData,
                                   BSTR* szSignData) {
  return CallText(szSignData, ops::RsaSign, lKeyIndex, szContainName, lKeySpec, szOrigData);
}

// Takes as input what ZCOMRSASign returned in szSignData.
STDMETHODIMP CZTarvel::ZCOMRSAVerify(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR szSignData,
                                     BSTR* szOrigData) {
  return CallText(szOrigData, ops::RsaVerify, lKeyIndex, szContainName, lKeySpec, szSignData);
}

// The public key is the text from the script, so no index or container goes along. The two
// software operations are told the front end; the ones on the key are not.
STDMETHODIMP CZTarvel::ZCOMRSAEncryptSoft(BSTR szOrigData, BSTR szRSAPubKey, BSTR* szCryptData) {
  return CallText(szCryptData, ops::RsaEncryptSoft, FrontEnd::kActiveX, szOrigData, szRSAPubKey);
}

STDMETHODIMP CZTarvel::ZCOMRSAVerifySoft(BSTR szSignData, BSTR szRSAPubKey, BSTR* szOrigData) {
  return CallText(szOrigData, ops::RsaVerifySoft, FrontEnd::kActiveX, szSignData, szRSAPubKey);
}

// The algorithm number is passed on unread; which values are accepted is decided in HashText.
STDMETHODIMP CZTarvel::ZCOMHashAlg(BSTR szSourData, LONG hashAlgID, BSTR* szDestData) {
  return CallText(szDestData, ops::HashText, szSourData, hashAlgID);
}
