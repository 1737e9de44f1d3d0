#include "store/faults.h"

namespace sim {

bool TakeFault(StoreDocument& doc, const char* entry, const std::string& reader, ZSTATUS* status) {
  for (auto it = doc.faults.begin(); it != doc.faults.end(); ++it) {
    if (it->entry != entry) continue;
    if (!it->reader.empty() && it->reader != reader) continue;
    *status = it->status;
    if (it->remaining != kFaultForever && --it->remaining <= 0) doc.faults.erase(it);
    return true;
  }
  return false;
}

}  // namespace sim
