// Workstation maintenance over the SSL-state seam and the own module's
// string resources.
#include "ops/workstation.h"

#include "platform/own_module.h"
#include "platform/ssl_cache.h"
#include "token/library_call.h"

namespace ops {
namespace {

constexpr uint32_t kCspNameResource = 180;
constexpr uint32_t kDriverVersionResource = 181;
constexpr uint32_t kCspNameSize = 260;
constexpr uint32_t kDriverVersionSize = 1024;
constexpr int32_t kClearedResult = 1;

// The vendor library forgets every cached PIN. A library that cannot be
// bound, or lacks the entry point, is skipped like a missing system library.
void ClearCachedPins() { CallEntry(&CTokenApi::ZSClearAllPin); }

TextOutcome OwnString(uint32_t id, uint32_t size) {
  char text[kDriverVersionSize] = {};
  if (size > sizeof(text)) size = sizeof(text);
  if (platform::LoadOwnString(id, text, size) == 0) return TextOutcome::Text("");
  return TextOutcome::Text(text);
}

}  // namespace

uint32_t ClearWaitMilliseconds(int32_t seconds) {
  if (seconds <= 0) return 0;
  if (seconds > kMaxClearWaitSeconds) seconds = kMaxClearWaitSeconds;
  return static_cast<uint32_t>(seconds) * 1000u;
}

void ClearSslState() {
  platform::ClearSslState();
  ClearCachedPins();
}

void ClearSslStateAfter(int32_t seconds) {
  uint32_t wait = ClearWaitMilliseconds(seconds);
  if (wait > 0) platform::SleepMilliseconds(wait);
  ClearCachedPins();
  platform::ClearSslState();
}

NumberOutcome ClearSslStateAfterWithResult(int32_t seconds) {
  ClearSslStateAfter(seconds);
  return NumberOutcome::Success(kClearedResult);
}

TextOutcome GetCspName() { return OwnString(kCspNameResource, kCspNameSize); }
TextOutcome GetDriverVersion() { return OwnString(kDriverVersionResource, kDriverVersionSize); }

}  // namespace ops
