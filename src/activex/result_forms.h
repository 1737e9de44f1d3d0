// The ActiveX object's forms of results: an operation's outcome becomes the
// method's HRESULT (S_OK on success, S_FALSE on failure, so the script is
// never interrupted) and its [out,retval] value (a long, or a BSTR with the
// text or the unsigned decimal text of the failing status). Every method
// body runs inside NumberMethod or TextMethod, which store "no result"
// (0 or a null BSTR) first and let no exception out.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <new>

#include "activex/bstr_text.h"
#include "ops/outcome.h"

namespace activex {

// Status codes of failures that the adapter itself reports.
constexpr ZSTATUS kStatusOutOfMemory = 0x8007000Eu;  // E_OUTOFMEMORY
constexpr ZSTATUS kStatusUnexpected = 0x8000FFFFu;   // E_UNEXPECTED

HRESULT StoreNumber(const ops::NumberOutcome& outcome, LONG* result);
HRESULT StoreText(const ops::TextOutcome& outcome, BSTR* result);

// The narrow text of a BSTR argument, null for a missing (null) text. A text
// that cannot be converted ends the method as a failure.
inline const char* TextArg(const AnsiText& text) {
  if (text.outOfMemory()) throw std::bad_alloc();
  return text.get();
}

template <class Body>
HRESULT NumberMethod(LONG* result, Body&& body) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  try {
    return StoreNumber(body(), result);
  } catch (const std::bad_alloc&) {
    return StoreNumber(ops::NumberOutcome::FailureStatus(kStatusOutOfMemory), result);
  } catch (...) {
    return StoreNumber(ops::NumberOutcome::FailureStatus(kStatusUnexpected), result);
  }
}

template <class Body>
HRESULT TextMethod(BSTR* result, Body&& body) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  try {
    return StoreText(body(), result);
  } catch (const std::bad_alloc&) {
    return StoreText(ops::TextOutcome::Status(kStatusOutOfMemory), result);
  } catch (...) {
    return StoreText(ops::TextOutcome::Status(kStatusUnexpected), result);
  }
}

}  // namespace activex
