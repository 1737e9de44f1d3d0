// What an operation hands back to a front-end. Operations know nothing of
// BSTRs, NPVariants or HRESULTs: the front-end turns an outcome into its own
// result form (activex/result_forms.h, npapi/result_forms.h).
#pragma once

#include <cstdint>
#include <string>

#include "token/zs_api.h"

namespace ops {

// A method whose result is a number: the success flag and the value the
// script receives (the count, the size, or the failing status itself).
struct NumberOutcome {
  bool ok = false;
  int32_t value = 0;

  static NumberOutcome Success(int32_t v) { return {true, v}; }
  static NumberOutcome Failure(int32_t v) { return {false, v}; }
  static NumberOutcome FailureStatus(ZSTATUS s) { return {false, static_cast<int32_t>(s)}; }
  // The method completes (S_OK, the plug-in's true) with a status, failing
  // or not, as the value the script reads.
  static NumberOutcome CompletedWithStatus(ZSTATUS s) { return {true, static_cast<int32_t>(s)}; }
  // Success with `value` when the status is 0, else the failing status.
  static NumberOutcome FromStatus(ZSTATUS s, int32_t value = 0) { return s == 0 ? Success(value) : FailureStatus(s); }
};

// A method whose result is a text: either a narrow text (ANSI code page),
// or a failing status that the front-end writes in its decimal form
// (unsigned for the ActiveX object, "%d" for the plug-in), or no text at all.
struct TextOutcome {
  enum class Kind { kText, kStatus, kNone };
  bool ok = false;
  Kind kind = Kind::kNone;
  std::string text;
  ZSTATUS status = 0;

  static TextOutcome Text(std::string t, bool success = true) {
    TextOutcome o;
    o.ok = success;
    o.kind = Kind::kText;
    o.text = std::move(t);
    return o;
  }
  static TextOutcome Status(ZSTATUS s) {
    TextOutcome o;
    o.kind = Kind::kStatus;
    o.status = s;
    return o;
  }
  // The text when the status is 0, else the failing status.
  static TextOutcome FromStatus(ZSTATUS s, std::string t) { return s == 0 ? Text(std::move(t)) : Status(s); }
  static TextOutcome None(bool success = false) {
    TextOutcome o;
    o.ok = success;
    return o;
  }
};

// Where a method's steps differ between the two front-ends, the operation is
// told which one called it.
enum class FrontEnd { kActiveX, kPlugin };

}  // namespace ops
