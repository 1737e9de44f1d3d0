// The process-wide binding of the vendor token library: one table of its
// entry points, filled on first use and kept until the process exits.
#pragma once

#include <cstdint>

#include "token/zs_api.h"

struct CTokenApi {
#define TARVEL_DECLARE_SLOT(name, type) type name;
  ZS_ENTRY_POINTS(TARVEL_DECLARE_SLOT)
#undef TARVEL_DECLARE_SLOT
  void* module;  // the library's module handle, null while it is not loaded
};

// Resolution order and names of the slots, index-aligned with the table.
extern const char* const kTokenEntryPointNames[kTokenEntryPointCount];

// Outcomes of one binding attempt.
constexpr uint32_t kBindComplete = 1;    // loaded, the four essential entry points present
constexpr uint32_t kBindIncomplete = 0;  // loaded, an essential entry point missing

// The table; never null. The first call binds the library; an incomplete or
// failed binding is attempted again on the next call.
CTokenApi* GetTokenApi();

// One binding attempt: kBindComplete, kBindIncomplete or kStatusLibraryUnavailable.
uint32_t LoadTokenApi(CTokenApi* table);

// Directory of the own module without a trailing backslash, or "" (capacity >= 1).
void GetModuleDir(char* out, uint32_t capacity);

// Unloads the library if it is loaded (runs at process exit).
void UnloadTokenApi();

// For unit tests: forget the binding and the table entirely.
void ResetTokenApiForTest();
