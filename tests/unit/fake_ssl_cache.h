// A fake of the workstation's SSL state for the native unit tests
// (platform/ssl_cache.h): clears and waits are recorded, nothing sleeps.
//
// Each event notes how many calls the fake key table had traced when it
// happened, so a test can place it among the vendor-library calls:
//   EXPECT_THAT(ssl.Trace(), ElementsAre("Sleep(2000)", "ClearSslState"));
//   EXPECT_EQ(ssl.events[1].keyTracePosition, 1u);   // after ZSClearAllPin
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FakeSslEvent {
  enum class Kind { kClear, kSleep };
  Kind kind;
  uint32_t milliseconds;    // of a sleep
  size_t keyTracePosition;  // FakeKeyTable calls traced before it
};

struct FakeSslCache {
  std::vector<FakeSslEvent> events;

  static FakeSslCache& Get();
  void Reset() { *this = FakeSslCache(); }
  // "ClearSslState", "Sleep(<milliseconds>)".
  std::vector<std::string> Trace() const;
};
