// Declarations of the library's 100 exports with exactly the function types
// of token/zs_api.h: a definition with any other signature does not compile.
#pragma once

#include <type_traits>

#include "token/records.h"
#include "token/zs_api.h"

extern "C" {
#define SIM_DECLARE_EXPORT(name, type) std::remove_pointer_t<type> name;
ZS_ENTRY_POINTS(SIM_DECLARE_EXPORT)
#undef SIM_DECLARE_EXPORT
}
