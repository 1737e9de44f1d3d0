#include "activex/bstr_text.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/text_convert.h"

BSTR AnsiToBstr(const char* text) {
  std::u16string wide;
  if (!codec::AnsiToWide(text != nullptr ? text : "", wide)) return nullptr;
  return SysAllocStringLen(reinterpret_cast<const wchar_t*>(wide.data()), static_cast<UINT>(wide.size()));
}

char* BstrToAnsi(BSTR bstr) {
  if (bstr == nullptr) return nullptr;
  // Length -1 reads up to the first NUL and counts it, so an empty BSTR gives 1 and 0 means
  // failure.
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

bool HoldsInnerNul(BSTR bstr) {
  if (bstr == nullptr) return false;
  const UINT length = SysStringLen(bstr);
  for (UINT i = 0; i < length; ++i)
    if (bstr[i] == L'\0') return true;
  return false;
}

void FreeAnsiText(char* text) {
  if (text == nullptr) return;
  // A plain memset just before free could be optimized away.
  SecureZeroMemory(text, std::strlen(text) + 1);
  std::free(text);
}
