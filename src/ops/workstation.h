// Workstation maintenance: forgetting the browser's SSL sessions together
// with every PIN the vendor library has cached, and the two fixed texts of
// the own module (the CSP name and the driver version). No key index, no
// session; nothing here reports a failure.
#pragma once

#include <cstdint>

#include "ops/outcome.h"

namespace ops {

// The longest wait of the waiting methods, in seconds; a negative wait is none.
constexpr int32_t kMaxClearWaitSeconds = 300;

// The wait of `seconds` in milliseconds, bounded to 0..kMaxClearWaitSeconds s.
uint32_t ClearWaitMilliseconds(int32_t seconds);

// ZWSSLClear: the SSL state first, then the PIN cache.
void ClearSslState();
// ZWSSLClearXs: waits (bounded), then the PIN cache, then the SSL state.
void ClearSslStateAfter(int32_t seconds);
// ZWSSLClearXsDQ: as ClearSslStateAfter; the result is 1.
NumberOutcome ClearSslStateAfterWithResult(int32_t seconds);

// String resources 180 and 181 of the own module; the empty text (success)
// when a resource is missing.
TextOutcome GetCspName();
TextOutcome GetDriverVersion();

}  // namespace ops
