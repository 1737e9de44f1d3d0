#include "store/faults.h"

#include <algorithm>

namespace sim {

namespace {

template <typename Faults>
auto FindFault(Faults& faults, const char* entry, const std::string& reader) {
  return std::find_if(faults.begin(), faults.end(), [&](const Fault& fault) {
    return fault.entry == entry && (fault.reader.empty() || fault.reader == reader);
  });
}

}  // namespace

bool FaultPending(const StoreDocument& doc, const char* entry, const std::string& reader) {
  return FindFault(doc.faults, entry, reader) != doc.faults.end();
}

bool TakeFault(StoreDocument& doc, const char* entry, const std::string& reader, ZSTATUS* status) {
  auto found = FindFault(doc.faults, entry, reader);
  if (found == doc.faults.end()) return false;
  *status = found->status;
  if (found->remaining != kFaultForever && --found->remaining <= 0) doc.faults.erase(found);
  return true;
}

}  // namespace sim
