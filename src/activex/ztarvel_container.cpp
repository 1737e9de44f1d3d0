// Containers and on-key certificates.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/container.h"

using activex::CallNumber;
using activex::CallText;
using ops::FrontEnd;

// The operation returns its outcome by value and CallNumber stores the number in the out pointer.
STDMETHODIMP CZTarvel::ZCOMGetContainNum(LONG lKeyIndex, LONG* lContainNum) {
  return CallNumber(lContainNum, ops::GetContainerCount, lKeyIndex);
}

// The key's index comes first, then the container's index on that key; both are LONG, so keep the
// order.
STDMETHODIMP CZTarvel::ZCOMGetContainName(LONG lKeyIndex, LONG lContainIndex, BSTR* pszContainName) {
  return CallText(pszContainName, ops::GetContainerName, lKeyIndex, lContainIndex);
}

STDMETHODIMP CZTarvel::ZCOMCreateContain(LONG lKeyIndex, BSTR szContainName, LONG* lState) {
  return CallNumber(lState, ops::CreateContainer, lKeyIndex, szContainName);
}

STDMETHODIMP CZTarvel::ZCOMDelContain(LONG lKeyIndex, BSTR szContainName, LONG* lState) {
  return CallNumber(lState, ops::DeleteContainer, lKeyIndex, szContainName);
}

// Only the path and the password pass through here; reading the file is up to ImportCertFile.
STDMETHODIMP CZTarvel::ZCOMImportCert(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR szCertPSW,
                                      BSTR szCertPath, LONG* lState) {
  return CallNumber(lState, ops::ImportCertFile, lKeyIndex, szContainName, lKeySpec, szCertPSW, szCertPath);
}

// The front end goes before the script's arguments and tells the operation who is calling.
STDMETHODIMP CZTarvel::ZCOMReadCert(LONG lKeyIndex, BSTR szContainName, LONG lKeyUsage, BSTR* pszCertData) {
  return CallText(pszCertData, ops::ReadCert, FrontEnd::kActiveX, lKeyIndex, szContainName, lKeyUsage);
}

// Asks CertLength and passes no front end, so do not take the number for the length of the text
// from ZCOMReadCert without comparing the two operations.
STDMETHODIMP CZTarvel::ZCOMCertLen(LONG lKeyIndex, BSTR szContainName, LONG lKeyUsage, LONG* lCertLen) {
  return CallNumber(lCertLen, ops::CertLength, lKeyIndex, szContainName, lKeyUsage);
}

STDMETHODIMP CZTarvel::ZCOMListContainers(LONG lKeyIndex, BSTR* szContainerList) {
  return CallText(szContainerList, ops::ListContainers, lKeyIndex);
}

// The data themselves come from the script, and the front end goes along with them; ZCOMImportCert
// passes a path and no front end.
STDMETHODIMP CZTarvel::ZCOMImportCertByData(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR szCertPW,
                                            BSTR bstrCertData, LONG* plState) {
  return CallNumber(plState, ops::ImportCertData, FrontEnd::kActiveX, lKeyIndex, szContainName, lKeySpec, szCertPW,
                    bstrCertData);
}
