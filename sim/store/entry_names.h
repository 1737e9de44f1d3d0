// The names of the vendor library's 100 entry points, in table order.
#pragma once

#include <string_view>

#include "token/zs_api.h"

namespace sim {

extern const char* const kEntryNames[kTokenEntryPointCount];
bool IsEntryName(std::string_view name);

}  // namespace sim
