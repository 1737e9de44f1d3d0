#include "platform/shared_pin_text.h"

#include "platform/wipe_memory.h"

namespace {
std::string& Text() {
  static std::string text;
  return text;
}
}  // namespace

void SharedPinText::Set(const char* pin) {
  Clear();
  Text().assign(pin != nullptr ? pin : "");
}

const std::string& SharedPinText::Get() { return Text(); }

void SharedPinText::Clear() {
  std::string& text = Text();
  if (!text.empty()) platform::WipeMemory(text.data(), text.size());
  text.clear();
  // Also wipe whatever the string kept beyond its length (short-string buffer).
  platform::WipeMemory(text.data(), text.capacity());
}
