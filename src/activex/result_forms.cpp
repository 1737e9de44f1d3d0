#include "activex/result_forms.h"

#include <cstdio>
#include <new>

namespace activex {
namespace {

HRESULT SuccessFlag(bool ok) { return ok ? S_OK : S_FALSE; }

}  // namespace

ZSTATUS StatusOfCaughtException() noexcept {
  try {
    throw;
  } catch (const RefusedText&) {
    return kStatusInvalidArgument;
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  } catch (...) {
    return kStatusUnexpected;
  }
}

HRESULT StoreNumber(const ops::NumberOutcome& outcome, LONG* result) {
  *result = outcome.value;
  return SuccessFlag(outcome.ok);
}

HRESULT StoreText(const ops::TextOutcome& outcome, BSTR* result) {
  *result = nullptr;
  switch (outcome.kind) {
    case ops::TextOutcome::Kind::kText:
      *result = AnsiToBstr(outcome.text.c_str());
      if (*result == nullptr) return S_FALSE;  // out of memory: no text
      break;
    case ops::TextOutcome::Kind::kStatus: {
      char digits[16];  // at most 10 digits of a 32-bit value
      // Unsigned, so 0x8007000E reads "2147942414" and not a negative number.
      std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(outcome.status));
      *result = AnsiToBstr(digits);
      break;
    }
    // The BSTR stays null, and ok alone tells success from failure.
    case ops::TextOutcome::Kind::kNone:
      break;
  }
  return SuccessFlag(outcome.ok);
}

}  // namespace activex
