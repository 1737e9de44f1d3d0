#include "store/entry_names.h"

namespace sim {

const char* const kEntryNames[kTokenEntryPointCount] = {
#define SIM_ENTRY_NAME(name, type) #name,
    ZS_ENTRY_POINTS(SIM_ENTRY_NAME)
#undef SIM_ENTRY_NAME
};

const char* const kSkfEntryNames[kSkfEntryPointCount] = {
#define SIM_SKF_ENTRY_NAME(name, type) #name,
    SKF_ENTRY_POINTS(SIM_SKF_ENTRY_NAME)
#undef SIM_SKF_ENTRY_NAME
};

bool IsEntryName(std::string_view name) {
  for (const char* entry : kEntryNames)
    if (name == entry) return true;
  for (const char* entry : kSkfEntryNames)
    if (name == entry) return true;
  return false;
}

}  // namespace sim
