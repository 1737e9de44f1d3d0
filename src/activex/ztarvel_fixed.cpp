// The methods whose behaviour is fixed: they touch no key.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"

using activex::CallNumber;

namespace {

ops::NumberOutcome NothingDone() { return ops::NumberOutcome::Success(0); }

}  // namespace

// test and WriteKeyFile share one body: nothing happens, whatever the arguments.
STDMETHODIMP CZTarvel::test() { return S_OK; }
STDMETHODIMP CZTarvel::WriteKeyFile(LONG, BSTR, BSTR, LONG* lState) { return CallNumber(lState, NothingDone); }

// DeleteConInIE and DelOldCert share one body: nothing happens; the result is 0.
STDMETHODIMP CZTarvel::DeleteConInIE(BSTR, LONG* lState) { return CallNumber(lState, NothingDone); }
STDMETHODIMP CZTarvel::DelOldCert(BSTR, LONG* lState) { return CallNumber(lState, NothingDone); }
