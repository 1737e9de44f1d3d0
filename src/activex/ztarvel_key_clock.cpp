// Reading and setting the key's clock. The administrator PIN text is wiped
// when the call ends (AnsiText).
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/key_clock.h"

using activex::CallNumber;
using activex::CallText;

STDMETHODIMP CZTarvel::SetTime(BSTR szSOPin, BSTR szInTime, LONG* retCode) {
  return CallNumber(retCode, ops::SetTime, szSOPin, szInTime);
}

// A key that cannot be connected to fails the method as a whole (E_FAIL):
// the one method whose failure is an HRESULT, so CallText with that check
// rather than a form for it alone.
STDMETHODIMP CZTarvel::getRealTime(BSTR* time) {
  bool unreachable = false;
  HRESULT result = CallText(time, [&unreachable]() {
    ops::RealTimeOutcome outcome = ops::GetRealTime();
    unreachable = outcome.unreachable;
    return outcome.text;
  });
  return unreachable ? E_FAIL : result;
}
