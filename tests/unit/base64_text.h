// The Base64 text of bytes, for tests that hand operations what a page holds.
#pragma once

#include <cstdint>
#include <string>

#include "codec/base64.h"

inline std::string Base64Of(const std::string& bytes) {
  std::string text(bytes.size() * 2 + 8, '\0');
  uint32_t capacity = static_cast<uint32_t>(text.size());
  CBase64().Encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), text.data(),
                   &capacity);
  text.resize(capacity);
  return text;
}
