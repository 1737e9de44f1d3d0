/*
 * Converts text between the ANSI code page and BSTR, measuring with a first call and filling with
 * a second. A null result means the conversion or allocation failed, or that BstrToAnsi was given
 * null.
 */
#include "cert/bstr_text.h"

#include <cstdlib>
#include <cstring>
#include <vector>

BSTR AnsiToBstr(const char* text) {
  if (text == nullptr) text = "";
  int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) return nullptr;
  std::vector<wchar_t> wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units) <= 0) return nullptr;
  BSTR result = SysAllocString(wide.data());
  // Clears the intermediate copy, which the vector would otherwise leave readable in freed heap
  // memory.
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return result;
}

char* BstrToAnsi(BSTR bstr) {
  if (bstr == nullptr) return nullptr;
  int bytes = WideCharToMultiByte(CP_ACP, 0, bstr, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return nullptr;
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
  if (text == nullptr) return nullptr;
  if (WideCharToMultiByte(CP_ACP, 0, bstr, -1, text, bytes, nullptr, nullptr) <= 0) {
    std::free(text);
    return nullptr;
  }
  return text;
}

void FreeAnsiText(char* text) {
  if (text == nullptr) return;
  // The wipe has to come before the free and covers the text with its NUL.
  SecureZeroMemory(text, std::strlen(text) + 1);
  std::free(text);
}
