#include "store/call_frame.h"

namespace sim {

std::string CallSummary(const std::string& reader, const std::string& details) {
  if (reader.empty()) return details;
  if (details.empty()) return reader;
  return reader + ", " + details;
}

Key* PresentKey(StoreDocument& doc, const std::string& readerName, uint64_t insertId) {
  Reader* reader = doc.FindReader(readerName);
  if (reader == nullptr || reader->state != kReaderStatePresent || !reader->key || reader->key->insertId != insertId)
    return nullptr;
  return &*reader->key;
}

}  // namespace sim
