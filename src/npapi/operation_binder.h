// Binds an operation to a row of the method table: the converted arguments
// are handed to the operation in the order of its parameters (an int32_t
// takes the next argument as an integer, a const char* as a text, and an
// ops::FrontEnd parameter is told it is the plug-in), and its outcome goes
// through the row's result form.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace binder

// The run function of a row: Run<ops::GetPCode, Reply::FromNumber>.
template <auto Op, auto Form>
Reply Run(const Arguments& args) {
  return Form(binder::Invoke(Op, args));
}

}  // namespace npapi
