// Workstation maintenance: the SSL state with the PIN cache, the CSP name and
// the driver version text. Every method returns S_OK; nothing is reported.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/workstation.h"

using activex::CallNumber;
using activex::CallText;
using activex::CallWithoutResult;

STDMETHODIMP CZTarvel::ZWSSLClear() { return CallWithoutResult(ops::ClearSslState); }

STDMETHODIMP CZTarvel::ZWSSLClearXs(LONG Stime) { return CallWithoutResult(ops::ClearSslStateAfter, Stime); }

STDMETHODIMP CZTarvel::ZWSSLClearXsDQ(LONG Stime, LONG* lState) {
  return CallNumber(lState, ops::ClearSslStateAfterWithResult, Stime);
}

STDMETHODIMP CZTarvel::ZWGetCspName(BSTR* pbCspName) { return CallText(pbCspName, ops::GetCspName); }

STDMETHODIMP CZTarvel::GetUkeyDriveVersion(BSTR* pszUkeyDriveVersion) {
  return CallText(pszUkeyDriveVersion, ops::GetDriverVersion);
}
