// The key's certificates in the "MY" store, by subject text. DeleteConInIE
// and DelOldCert, which do nothing, are in ztarvel_fixed.cpp.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/cert_store.h"

using activex::CallText;

// The certificate is found by the subject text in pbDN; no key index or container name is passed.
STDMETHODIMP CZTarvel::getHardId(BSTR pbDN, BSTR* pbHardID) { return CallText(pbHardID, ops::GetHardId, pbDN); }

STDMETHODIMP CZTarvel::getCertInfo(BSTR* pbDN) { return CallText(pbDN, ops::GetCertInfo); }

// GetStoreCertVersion expects a subject, whereas GetCertVersion, behind ZCOMGetCertVersion,
// expects the certificate itself. Both are called with a single text, so a mix-up is easy to miss.
// The same goes for the start and end times.
STDMETHODIMP CZTarvel::getVersion(BSTR pbDN, BSTR* pbCertVersion) {
  return CallText(pbCertVersion, ops::GetStoreCertVersion, pbDN);
}

STDMETHODIMP CZTarvel::getSerialNumber(BSTR pbDN, BSTR* pbSerialNumber) {
  return CallText(pbSerialNumber, ops::GetStoreCertSerialNumber, pbDN);
}

STDMETHODIMP CZTarvel::getSTime(BSTR pbDN, BSTR* pbSTime) {
  return CallText(pbSTime, ops::GetStoreCertStartTime, pbDN);
}

STDMETHODIMP CZTarvel::getETime(BSTR pbDN, BSTR* pbETime) { return CallText(pbETime, ops::GetStoreCertEndTime, pbDN); }

// The subject goes first and the text to sign second; both are BSTR, so a swap would compile.
STDMETHODIMP CZTarvel::Sign(BSTR pbDN, BSTR pbNeedSign, BSTR* pbBySigned) {
  return CallText(pbBySigned, ops::SignBySubject, pbDN, pbNeedSign);
}

STDMETHODIMP CZTarvel::getPublicKey(BSTR pbDN, BSTR* pbPubKey) {
  return CallText(pbPubKey, ops::GetStoreCertPublicKey, pbDN);
}

STDMETHODIMP CZTarvel::getCertFile(BSTR pbDN, BSTR* pbCertFile) {
  return CallText(pbCertFile, ops::GetCertFile, pbDN);
}

STDMETHODIMP CZTarvel::getContainerNameByDN(BSTR pbDN, BSTR* pbContainerName) {
  return CallText(pbContainerName, ops::GetContainerNameByDN, pbDN);
}
