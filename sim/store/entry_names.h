// The names of the vendor library's 100 entry points, in table order, and
// of the SKF library's 15: the entry points a fault may name.
#pragma once

#include <string_view>

#include "token/skf_api.h"
#include "token/zs_api.h"

namespace sim {

extern const char* const kEntryNames[kTokenEntryPointCount];
extern const char* const kSkfEntryNames[kSkfEntryPointCount];
bool IsEntryName(std::string_view name);

}  // namespace sim
