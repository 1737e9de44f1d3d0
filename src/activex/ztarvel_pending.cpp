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



// SKF keys
STDMETHODIMP CZTarvel::EnumKey(BSTR* m_Serial) { return NotImplemented(m_Serial); }
STDMETHODIMP CZTarvel::WriteBuffer(BSTR*, BSTR*, BSTR*, LONG* m_Result) { return NotImplemented(m_Result); }
STDMETHODIMP CZTarvel::ReadBuffer(BSTR*, BSTR*, BSTR* FileContent) { return NotImplemented(FileContent); }
STDMETHODIMP CZTarvel::destoryKey(BSTR*, LONG* m_Result) { return NotImplemented(m_Result); }

