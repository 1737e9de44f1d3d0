// Workstation maintenance: the SSL state with the PIN cache, the CSP name and
// the driver version text. Every method returns S_OK; nothing is reported.
#include <new>

#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/workstation.h"

using activex::CallNumber;
using activex::CallText;

namespace {

// The two methods without a result: whatever happens inside, S_OK.
template <class Op, class... Args>
HRESULT RunWithoutResult(Op&& op, Args... args) noexcept {
  try {
    op(args...);
  } catch (...) {
  }
  return S_OK;
}

}  // namespace

STDMETHODIMP CZTarvel::ZWSSLClear() { return RunWithoutResult(ops::ClearSslState); }

STDMETHODIMP CZTarvel::ZWSSLClearXs(LONG Stime) { return RunWithoutResult(ops::ClearSslStateAfter, Stime); }

STDMETHODIMP CZTarvel::ZWSSLClearXsDQ(LONG Stime, LONG* lState) {
  return CallNumber(lState, ops::ClearSslStateAfterWithResult, Stime);
}

STDMETHODIMP CZTarvel::ZWGetCspName(BSTR* pbCspName) { return CallText(pbCspName, ops::GetCspName); }

STDMETHODIMP CZTarvel::GetUkeyDriveVersion(BSTR* pszUkeyDriveVersion) {
  return CallText(pszUkeyDriveVersion, ops::GetDriverVersion);
}
