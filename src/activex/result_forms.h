// The ActiveX object's forms of results: an operation's outcome becomes the
// method's HRESULT (S_OK on success, S_FALSE on failure, so the script is
// never interrupted) and its [out,retval] value (a long, or a BSTR with the
// text or the unsigned decimal text of the failing status). Nearly every
// method runs through CallNumber or CallText; the SKF methods and the two
// without a result have forms of their own below. Every form stores "no
// result" (0 or a null BSTR) first, converts the arguments and lets no
// exception out.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <new>
#include <tuple>
#include <utility>

#include "activex/bstr_text.h"
#include "ops/outcome.h"

namespace activex {

// Status codes of failures that the adapter itself reports.
constexpr ZSTATUS kStatusOutOfMemory = 0x8007000Eu;  // E_OUTOFMEMORY
constexpr ZSTATUS kStatusUnexpected = 0x8000FFFFu;   // E_UNEXPECTED

HRESULT StoreNumber(const ops::NumberOutcome& outcome, LONG* result);
HRESULT StoreText(const ops::TextOutcome& outcome, BSTR* result);

// A script text that holds a NUL before its end: the library takes C strings
// and would read it cut, so the method fails with the overlong-input status.
struct RefusedText {};

// The failure status of the exception being handled: kStatusInvalidArgument
// for a refused text, E_OUTOFMEMORY, or E_UNEXPECTED for anything else. Only
// inside a catch block.
ZSTATUS StatusOfCaughtException() noexcept;

// One script argument in the form the operation takes: a BSTR becomes its
// narrow text (null for a missing text, wiped when the call ends; a text that
// cannot be converted ends the method as a failure, one with a NUL before its
// end as a refused input), anything else passes unchanged.
template <class T>
class ScriptArg {
 public:
  explicit ScriptArg(T value) : value_(value) {}
  T get() const { return value_; }

 private:
  T value_;
};

template <>
class ScriptArg<BSTR> {
 public:
  explicit ScriptArg(BSTR text) : text_(text) {}
  const char* get() const {
    if (text_.refused()) throw RefusedText();
    if (text_.outOfMemory()) throw std::bad_alloc();
    return text_.get();
  }

 private:
  AnsiText text_;
};

// A text argument by reference (the SKF methods): the BSTR it points to, as
// ScriptArg<BSTR>; null when the pointer is.
template <>
class ScriptArg<BSTR*> {
 public:
  explicit ScriptArg(BSTR* text) : text_(text != nullptr ? *text : nullptr) {}
  const char* get() const { return text_.get(); }

 private:
  ScriptArg<BSTR> text_;
};

namespace detail {

// Converts the arguments and runs the operation on them; the converted texts
// live until it returns.
template <class Op, class... Args>
auto Apply(Op&& op, Args... args) {
  std::tuple<ScriptArg<Args>...> converted(args...);
  return std::apply([&](const auto&... arg) { return op(arg.get()...); }, converted);
}

inline HRESULT StoreFailure(ZSTATUS status, LONG* result) {
  return StoreNumber(ops::NumberOutcome::FailureStatus(status), result);
}
inline HRESULT StoreFailure(ZSTATUS status, BSTR* result) { return StoreText(ops::TextOutcome::Status(status), result); }
inline HRESULT Store(const ops::NumberOutcome& outcome, LONG* result) { return StoreNumber(outcome, result); }
inline HRESULT Store(const ops::TextOutcome& outcome, BSTR* result) { return StoreText(outcome, result); }

// Stores "no result" first, converts the arguments, runs the operation and
// stores its outcome; no exception gets out.
template <class Result, class Op, class... Args>
HRESULT BoundCall(Result* result, Op&& op, Args... args) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = Result{};
  try {
    return Store(Apply(std::forward<Op>(op), args...), result);
  } catch (...) {
    return StoreFailure(StatusOfCaughtException(), result);
  }
}

}  // namespace detail

// The binders of the methods: the operation with the method's arguments, its
// outcome as the method's long or BSTR result.
template <class Op, class... Args>
HRESULT CallNumber(LONG* result, Op&& op, Args... args) noexcept {
  return detail::BoundCall(result, std::forward<Op>(op), args...);
}

template <class Op, class... Args>
HRESULT CallText(BSTR* result, Op&& op, Args... args) noexcept {
  return detail::BoundCall(result, std::forward<Op>(op), args...);
}

// The SKF methods' forms: the operation's status is the HRESULT itself (0 on
// success).
inline HRESULT StatusAsResult(ZSTATUS status) { return static_cast<HRESULT>(status); }

// The status is also the long result (WriteBuffer, destoryKey).
template <class Op, class... Args>
HRESULT CallStatus(LONG* result, Op&& op, Args... args) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = 0;
  ZSTATUS status;
  try {
    status = static_cast<ZSTATUS>(detail::Apply(std::forward<Op>(op), args...).value);
  } catch (...) {
    status = StatusOfCaughtException();
  }
  *result = static_cast<LONG>(status);
  return StatusAsResult(status);
}

// The text, or no text and the failing status (EnumKey).
template <class Op, class... Args>
HRESULT CallTextOrStatus(BSTR* result, Op&& op, Args... args) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  try {
    ops::TextOutcome outcome = detail::Apply(std::forward<Op>(op), args...);
    if (outcome.kind != ops::TextOutcome::Kind::kText) return StatusAsResult(outcome.status);
    *result = AnsiToBstr(outcome.text.c_str());
    return *result != nullptr ? S_OK : StatusAsResult(kStatusOutOfMemory);
  } catch (...) {
    return StatusAsResult(kStatusUnexpected);
  }
}

// The text, or the "%d" text of the failing status (its signed form, as this
// one method of the object writes it) and the status (ReadBuffer).
template <class Op, class... Args>
HRESULT CallTextOrSignedStatus(BSTR* result, Op&& op, Args... args) noexcept {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  ZSTATUS status = 0;
  try {
    ops::TextOutcome outcome = detail::Apply(std::forward<Op>(op), args...);
    if (outcome.kind == ops::TextOutcome::Kind::kText) {
      *result = AnsiToBstr(outcome.text.c_str());
      return *result != nullptr ? S_OK : StatusAsResult(kStatusOutOfMemory);
    }
    status = outcome.status;
  } catch (...) {
    status = StatusOfCaughtException();
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(status));
  *result = AnsiToBstr(digits);
  return StatusAsResult(status);
}

// The methods without a result (ZWSSLClear, ZWSSLClearXs): whatever happens
// inside, S_OK.
template <class Op, class... Args>
HRESULT CallWithoutResult(Op&& op, Args... args) noexcept {
  try {
    detail::Apply(std::forward<Op>(op), args...);
  } catch (...) {
  }
  return S_OK;
}

}  // namespace activex
