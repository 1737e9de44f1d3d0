/*
 * Converts between the ANSI code page, UTF-16 and UTF-8 with paired Windows calls, the first
 * measuring and the second filling. UTF-8 and ANSI have no direct conversion, so Convert goes
 * through a UTF-16 buffer that it wipes afterwards.
 */
#include "codec/text_convert.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace codec {

bool AnsiToWide(const char* text, std::u16string& out) {
  // The length -1 counts the terminator too, so empty text needs one unit and a result of 0 always
  // means failure.
  int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (needed <= 0) return false;
  std::vector<wchar_t> buffer(static_cast<size_t>(needed));
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, buffer.data(), needed) <= 0) return false;
  out.assign(reinterpret_cast<const char16_t*>(buffer.data()));
  return true;
}

bool WideToAnsi(const char16_t* text, size_t length, std::string& out) {
  out.clear();
  // The Windows call reports 0 for a length of 0, which would look like an error, so empty text
  // succeeds here.
  if (length == 0) return true;
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
  int needed = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  out.resize(static_cast<size_t>(needed));
  return WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), out.data(), needed, nullptr, nullptr) > 0;
}

namespace {
bool Convert(UINT from, UINT to, const char* text, size_t length, std::string& out) {
  out.clear();
  if (length == 0) return true;
  int wideLength = MultiByteToWideChar(from, 0, text, static_cast<int>(length), nullptr, 0);
  if (wideLength <= 0) return false;
  std::vector<wchar_t> wide(static_cast<size_t>(wideLength));
  MultiByteToWideChar(from, 0, text, static_cast<int>(length), wide.data(), wideLength);
  // With explicit lengths no NUL is counted, so out gets exactly the text's size: a two-byte UTF-8
  // "é" becomes one unit, then one byte in code page 1252.
  int needed = WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  out.resize(static_cast<size_t>(needed));
  WideCharToMultiByte(to, 0, wide.data(), wideLength, out.data(), needed, nullptr, nullptr);
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return true;
}
}  // namespace

bool Utf8ToAnsi(const char* text, size_t length, std::string& out) { return Convert(CP_UTF8, CP_ACP, text, length, out); }

bool AnsiToUtf8(const char* text, std::string& out) {
  return Convert(CP_ACP, CP_UTF8, text, std::strlen(text), out);
}

}  // namespace codec
