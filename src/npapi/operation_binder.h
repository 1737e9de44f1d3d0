// Binds an operation to a row of the method table: the converted arguments
// are handed to the operation in the order of its parameters (an int32_t
// takes the next argument as an integer, a const char* as a text, and an
// ops::FrontEnd parameter is told it is the plug-in), and its outcome goes
// through the row's result form. Every run function answers through Answer,
// so an operation that refuses its input (the overlong-input status) is
// answered as a text wider than its field is, whatever the family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>

#include "npapi/arguments.h"
#include "npapi/result_forms.h"
#include "ops/outcome.h"

namespace npapi {
namespace binder {

template <class T>
struct Parameter;

template <>
struct Parameter<int32_t> {
  static int32_t Take(const Arguments& args, size_t& next) { return args.Integer(next++); }
};

template <>
struct Parameter<const char*> {
  static const char* Take(const Arguments& args, size_t& next) { return args.Text(next++); }
};

template <>
struct Parameter<ops::FrontEnd> {
  static ops::FrontEnd Take(const Arguments&, size_t&) { return ops::FrontEnd::kPlugin; }
};

template <class Outcome, class... Params>
Outcome Invoke(Outcome (*op)(Params...), const Arguments& args) {
  [[maybe_unused]] size_t next = 0;
  // A braced list is evaluated left to right: parameters take arguments in order.
  std::tuple<Params...> values{Parameter<Params>::Take(args, next)...};
  return std::apply(op, values);
}

// Whether the operation refused its input before touching the key.
inline bool RefusesInput(const ops::NumberOutcome& outcome) {
  return !outcome.ok && outcome.value == static_cast<int32_t>(kStatusInvalidArgument);
}
inline bool RefusesInput(const ops::TextOutcome& outcome) {
  return outcome.kind == ops::TextOutcome::Kind::kStatus && outcome.status == kStatusInvalidArgument;
}

}  // namespace binder

// The reply to an outcome: a refused input, or the row's form of it.
template <auto Form, class Outcome>
Reply Answer(const Outcome& outcome) {
  return binder::RefusesInput(outcome) ? Reply::RefusedInput() : Form(outcome);
}

// The run function of a row: Run<ops::GetPCode, Reply::FromNumber>.
template <auto Op, auto Form>
Reply Run(const Arguments& args) {
  return Answer<Form>(binder::Invoke(Op, args));
}

// The run function of a method that allocates its result buffer: running
// out of memory gives the plug-in's allocation error text.
template <auto Op, auto Form>
Reply RunOrAllocationError(const Arguments& args) {
  try {
    return Answer<Form>(binder::Invoke(Op, args));
  } catch (const std::bad_alloc&) {
    return Reply::Utf8Text(kTextAllocationError);
  }
}

// Whether a failing first pass of a two-pass method ends the call.
enum class FirstPass { kDecides, kIgnored };

// The code of a second pass whose result is longer than the first reported.
constexpr int32_t kResultDoesNotFit = 1;

// The run function of a method the plug-in calls twice: first for the length
// of its result text, then with room for that length. The second pass decides;
// a result longer than the first pass reported does not fit. A first pass
// whose failure is ignored leaves the room at 0.
template <auto Op, FirstPass first>
Reply RunTwoPasses(const Arguments& args) {
  ops::TextOutcome sizing = binder::Invoke(Op, args);
  size_t room = 0;
  if (sizing.kind == ops::TextOutcome::Kind::kText)
    room = sizing.text.size();
  else if (first == FirstPass::kDecides || binder::RefusesInput(sizing))
    return Answer<Reply::FromText>(sizing);
  ops::TextOutcome filled = binder::Invoke(Op, args);
  if (filled.kind == ops::TextOutcome::Kind::kText && filled.text.size() > room)
    return Reply::Status(kResultDoesNotFit);
  return Answer<Reply::FromText>(filled);
}

}  // namespace npapi
