// The plug-in's method table: for each method offered, its argument count,
// argument forms, wrong-count answer and the operation it runs. The dispatch
// (method_dispatch.cpp) is driven by this table alone.
#pragma once

#include <cstdint>

#include "npapi/arguments.h"
#include "npapi/method_names.h"
#include "npapi/result_forms.h"

namespace npapi {

constexpr int8_t kAnyCount = -1;  // no count is demanded

struct MethodRow {
  MethodId id;
  int8_t count;  // the exact argument count, or kAnyCount
  ArgList args;
  // The answer to a wrong count; its outcome is also that of a refused
  // argument text and of input the operation refuses (methods without a
  // count succeed then).
  const char* wrongCountText;
  bool wrongCountSucceeds;
  Reply (*run)(const Arguments& args);
};

// The row of a method, or null when the plug-in does not offer it.
const MethodRow* FindMethodRow(MethodId id);

// Whether Invoke runs the method: the test method Func, or a row of the table.
bool OffersMethod(MethodId id);

}  // namespace npapi
