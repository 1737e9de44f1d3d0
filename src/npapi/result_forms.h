// What one method call hands back to the browser, and how it is written into
// the result variant: texts as UTF-8 in a block from NPN_MemAlloc (the
// browser frees it), failures as a false outcome with no result.
#pragma once

#include <cstdint>
#include <string>

#include "npapi/npapi_types.h"
#include "ops/outcome.h"

namespace npapi {

class Reply {
 public:
  enum class Kind { kNothing, kAnsiText, kUtf8Text, kInteger, kFailure, kRefusedInput };

  // A narrow text of an operation (ANSI code page).
  static Reply AnsiText(std::string text) { return Reply(Kind::kAnsiText, std::move(text)); }
  // A text of the plug-in's own, already UTF-8.
  static Reply Utf8Text(std::string text) { return Reply(Kind::kUtf8Text, std::move(text)); }
  // The "%d" text of a value: a status code, a size, a retry value.
  static Reply Status(int32_t value);
  static Reply Integer(int32_t value);
  // Success with no result.
  static Reply Nothing() { return Reply(Kind::kNothing, {}); }
  // The browser is told the call failed; the page sees an exception.
  static Reply Failure() { return Reply(Kind::kFailure, {}); }
  // The operation refused its input before touching the key: the dispatch
  // answers as for a text wider than its field.
  static Reply RefusedInput() { return Reply(Kind::kRefusedInput, {}); }

  // A text outcome: its text, its status text, or nothing.
  static Reply FromText(const ops::TextOutcome& outcome);
  // A number outcome whose value the page reads as "%d" text either way.
  static Reply FromNumber(const ops::NumberOutcome& outcome) { return Status(outcome.value); }
  // A number outcome as an integer result; a failure fails the call.
  static Reply IntegerOrFailure(const ops::NumberOutcome& outcome) {
    return outcome.ok ? Integer(outcome.value) : Failure();
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int32_t integer() const { return integer_; }

 private:
  Reply(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  int32_t integer_ = 0;
};

// A text outcome in a result field of `Field` bytes: a text that does not fit
// with its NUL is refused with the status of an overlong input, never cut.
template <uint32_t Field>
Reply TextInField(const ops::TextOutcome& outcome) {
  if (outcome.kind == ops::TextOutcome::Kind::kText && outcome.text.size() >= Field)
    return Reply::Status(static_cast<int32_t>(kStatusInvalidArgument));
  return Reply::FromText(outcome);
}

// Writes the reply into result and returns the outcome the browser sees. A
// text that cannot be converted or allocated leaves the result unset and
// still succeeds; a failure never sets a result (the browser neither reads
// nor releases the result of a failed call). A refused input that reaches
// here unanswered fails.
bool WriteReply(const Reply& reply, NPVariant* result);

}  // namespace npapi
