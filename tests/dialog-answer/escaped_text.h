// Texts as dialog-answer.exe reports them: ASCII, quotes, backslashes and
// other characters written \uXXXX. Tests that compare with its report use
// the same form.
#pragma once

#include <cstdio>
#include <string>

inline std::string Escaped(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != L'"' && c != L'\\') {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}
