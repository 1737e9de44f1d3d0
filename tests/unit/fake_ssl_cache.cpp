/*
 * Stands in for clearing the SSL cache and sleeping by appending an event to one shared list,
 * which Trace() turns into text; nothing is cleared and no time passes.
 */
#include "fake_ssl_cache.h"

#include "fake_key_table.h"
#include "platform/ssl_cache.h"

FakeSslCache& FakeSslCache::Get() {
  static FakeSslCache instance;
  return instance;
}

std::vector<std::string> FakeSslCache::Trace() const {
  std::vector<std::string> trace;
  for (const FakeSslEvent& event : events)
    trace.push_back(event.kind == FakeSslEvent::Kind::kClear ? "ClearSslState"
                                                              : "Sleep(" + std::to_string(event.milliseconds) + ")");
  return trace;
}

namespace platform {

// The last field counts the key table calls so far, which places the event among them.
void ClearSslState() {
  FakeSslCache::Get().events.push_back({FakeSslEvent::Kind::kClear, 0, FakeKeyTable::Get().calls.size()});
}

void SleepMilliseconds(uint32_t milliseconds) {
  FakeSslCache::Get().events.push_back({FakeSslEvent::Kind::kSleep, milliseconds, FakeKeyTable::Get().calls.size()});
}

}  // namespace platform
