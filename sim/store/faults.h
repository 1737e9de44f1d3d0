// Entry points told to fail: `tarvel-sim fail` records them in the store, the
// library takes them on its calls.
#pragma once

#include <string>

#include "store/store.h"
#include "token/zs_api.h"

namespace sim {

constexpr int32_t kFaultForever = -1;

// If a pending fault matches a call of `entry` on `reader` ("" for calls that
// name no reader), uses it up once and gives its status. The first matching
// fault in the order they were added wins.
bool TakeFault(StoreDocument& doc, const char* entry, const std::string& reader, ZSTATUS* status);
// Whether TakeFault would find one, changing nothing.
bool FaultPending(const StoreDocument& doc, const char* entry, const std::string& reader);

}  // namespace sim
