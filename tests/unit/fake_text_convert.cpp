// Text conversions of the fake machine, whose ANSI code page is UTF-8.
#include <cstdint>

#include "codec/text_convert.h"

namespace codec {
namespace {

// Code points split into six-bit groups behind a lead byte: U+4E2D becomes E4 B8 AD. A lone
// surrogate takes the three-byte branch like any other value under 0x10000.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool AnsiToWide(const char* text, std::u16string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t cp = *p++;
    // The lead byte fixes how many continuation bytes may follow, and the shifted mask strips its
    // marker bits: 0xE4 gives extra 2 and mask 0x0F, leaving 4.
    int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (extra) cp &= (0x3F >> extra);
    // The terminating NUL fails the continuation test, so a sequence cut short ends the loop
    // without reading past the text.
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) cp = (cp << 6) | (*p++ & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return true;
}

bool WideToAnsi(const char16_t* text, size_t length, std::string& out) {
  out.clear();
  for (size_t i = 0; i < length; ++i) {
    uint32_t cp = text[i];
    // A high half takes the next unit with it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    // At the last unit there is no partner to read, so it is encoded alone.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < length) cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    AppendUtf8(out, cp);
  }
  return true;
}

bool Utf8ToAnsi(const char* text, size_t length, std::string& out) {
  out.assign(text, length);
  return true;
}

bool AnsiToUtf8(const char* text, std::string& out) {
  out.assign(text);
  return true;
}

}  // namespace codec
