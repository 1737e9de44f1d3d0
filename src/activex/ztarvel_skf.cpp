// SKF keys. These four methods answer with the operation's status itself as
// their HRESULT (0 on success), and their long result holds the same status;
// the texts come by reference.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/skf.h"

using activex::CallStatus;
using activex::CallTextOrSignedStatus;
using activex::CallTextOrStatus;

STDMETHODIMP CZTarvel::EnumKey(BSTR* m_Serial) { return CallTextOrStatus(m_Serial, ops::EnumKey); }

STDMETHODIMP CZTarvel::WriteBuffer(BSTR* m_StrSN, BSTR* m_StrFileName, BSTR* m_StrData, LONG* m_Result) {
  return CallStatus(m_Result, ops::WriteBuffer, m_StrSN, m_StrFileName, m_StrData);
}

STDMETHODIMP CZTarvel::destoryKey(BSTR* m_StrSN, LONG* m_Result) { return CallStatus(m_Result, ops::DestroyKey, m_StrSN); }

STDMETHODIMP CZTarvel::ReadBuffer(BSTR* m_StrSN, BSTR* m_StrFileName, BSTR* FileContent) {
  return CallTextOrSignedStatus(FileContent, ops::ReadBuffer, m_StrSN, m_StrFileName);
}
