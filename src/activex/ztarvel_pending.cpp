// Methods of operation families that are not built yet: each answers
// E_NOTIMPL with no result. A family's adapter file replaces its block here.
#include "activex/ztarvel.h"

namespace {

template <class T>
HRESULT NotImplemented(T* result) {
  if (result != nullptr) *result = T{};
  return E_NOTIMPL;
}

}  // namespace

// Key files
STDMETHODIMP CZTarvel::CreateKeyFile(LONG, LONG, LONG* lState) { return NotImplemented(lState); }
STDMETHODIMP CZTarvel::DeleteKeyFile(LONG, BSTR, LONG* lState) { return NotImplemented(lState); }
STDMETHODIMP CZTarvel::ZWWriteSection(BSTR, LONG) { return E_NOTIMPL; }
STDMETHODIMP CZTarvel::ZWWriteSectionDQ(BSTR, LONG, LONG* lState) { return NotImplemented(lState); }
STDMETHODIMP CZTarvel::ZWReadSection(BSTR* pbSection) { return NotImplemented(pbSection); }
STDMETHODIMP CZTarvel::ZCOMCreateFile(LONG, LONG, LONG, LONG, LONG* lSate) { return NotImplemented(lSate); }
STDMETHODIMP CZTarvel::ZCOMReadFile(LONG, LONG, BSTR, LONG, LONG, BSTR* pszReadCont) {
  return NotImplemented(pszReadCont);
}
STDMETHODIMP CZTarvel::ZCOMWriteFile(LONG, LONG, BSTR, LONG, BSTR, LONG* lState) { return NotImplemented(lState); }
STDMETHODIMP CZTarvel::ZCOMDelFile(LONG, LONG, BSTR, LONG* lState) { return NotImplemented(lState); }
STDMETHODIMP CZTarvel::ZCOMGetFileSize(LONG, LONG, LONG* plState) { return NotImplemented(plState); }
STDMETHODIMP CZTarvel::setUserID(BSTR, BSTR, LONG* m_Result) { return NotImplemented(m_Result); }
STDMETHODIMP CZTarvel::getUserID(BSTR, BSTR* userid) { return NotImplemented(userid); }

// Workstation maintenance
STDMETHODIMP CZTarvel::ZWSSLClear() { return E_NOTIMPL; }
STDMETHODIMP CZTarvel::ZWSSLClearXs(LONG) { return E_NOTIMPL; }
STDMETHODIMP CZTarvel::ZWSSLClearXsDQ(LONG, LONG* lState) { return NotImplemented(lState); }
STDMETHODIMP CZTarvel::ZWGetCspName(BSTR* pbCspName) { return NotImplemented(pbCspName); }
STDMETHODIMP CZTarvel::GetUkeyDriveVersion(BSTR* pszUkeyDriveVersion) { return NotImplemented(pszUkeyDriveVersion); }

// Key clock
STDMETHODIMP CZTarvel::SetTime(BSTR, BSTR, LONG* retCode) { return NotImplemented(retCode); }
STDMETHODIMP CZTarvel::getRealTime(BSTR* time) { return NotImplemented(time); }

// Certificate store by subject
STDMETHODIMP CZTarvel::getHardId(BSTR, BSTR* pbHardID) { return NotImplemented(pbHardID); }
STDMETHODIMP CZTarvel::getCertInfo(BSTR* pbDN) { return NotImplemented(pbDN); }
STDMETHODIMP CZTarvel::getVersion(BSTR, BSTR* pbCertVersion) { return NotImplemented(pbCertVersion); }
STDMETHODIMP CZTarvel::getSerialNumber(BSTR, BSTR* pbSerialNumber) { return NotImplemented(pbSerialNumber); }
STDMETHODIMP CZTarvel::getSTime(BSTR, BSTR* pbSTime) { return NotImplemented(pbSTime); }
STDMETHODIMP CZTarvel::getETime(BSTR, BSTR* pbETime) { return NotImplemented(pbETime); }
STDMETHODIMP CZTarvel::Sign(BSTR, BSTR, BSTR* pbBySigned) { return NotImplemented(pbBySigned); }
STDMETHODIMP CZTarvel::getPublicKey(BSTR, BSTR* pbPubKey) { return NotImplemented(pbPubKey); }
STDMETHODIMP CZTarvel::getCertFile(BSTR, BSTR* pbCertFile) { return NotImplemented(pbCertFile); }
STDMETHODIMP CZTarvel::getContainerNameByDN(BSTR, BSTR* pbContainerName) { return NotImplemented(pbContainerName); }

