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

// Key clock
STDMETHODIMP CZTarvel::SetTime(BSTR, BSTR, LONG* retCode) { return NotImplemented(retCode); }
STDMETHODIMP CZTarvel::getRealTime(BSTR* time) { return NotImplemented(time); }

// SKF keys
STDMETHODIMP CZTarvel::EnumKey(BSTR* m_Serial) { return NotImplemented(m_Serial); }
STDMETHODIMP CZTarvel::WriteBuffer(BSTR*, BSTR*, BSTR*, LONG* m_Result) { return NotImplemented(m_Result); }
STDMETHODIMP CZTarvel::ReadBuffer(BSTR*, BSTR*, BSTR* FileContent) { return NotImplemented(FileContent); }
STDMETHODIMP CZTarvel::destoryKey(BSTR*, LONG* m_Result) { return NotImplemented(m_Result); }

