/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page, turns bytes into hex and back, and
 * overwrites strings in place. UTF-16 is the hub: text going between ANSI and UTF-8 passes through
 * a wide string. The Windows conversions run in pairs, a first call with no buffer to measure and
 * a second to fill a string of that size. Strict conversions report failure as nullopt, and no
 * state is kept between calls.
 */
#include "store/text.h"

#include <windows.h>

namespace sim {

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  // The explicit length means the input needs no terminator, and the returned size counts none.
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                      nullptr);
  return out;
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

std::optional<std::string> Utf8FromAnsi(std::string_view text) {
  // Windows rejects a zero length, so without this line empty text would come back as nullopt
  // instead of a valid empty string.
  if (text.empty()) return std::string();
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                      length);
  return Utf8FromWide(wide);
}

std::optional<std::string> AnsiFromWide(std::wstring_view text) {
  if (text.empty()) return std::string();
  BOOL lossy = FALSE;
  // The measuring pass already sets lossy when a character would be replaced, so such text is
  // refused before anything is allocated.
  int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   &lossy);
  if (length <= 0 || lossy) return std::nullopt;
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                      nullptr);
  return out;
}

std::optional<std::string> AnsiFromUtf8(std::string_view text) { return AnsiFromWide(WideFromUtf8(text)); }

std::string AnsiFromUtf8Lossy(std::string_view text) {
  std::wstring wide = WideFromUtf8(text);
  if (wide.empty()) return {};
  // With no flag to receive the loss, Windows puts in its default character and carries on.
  int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
  std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr,
                        nullptr);
  return out;
}

std::string HexUpper(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // High nibble first: 0xA7 gives 'A', then '7'.
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

std::string HexUpper(std::string_view bytes) {
  return HexUpper(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> BytesFromHex(std::string_view hex) {
  // An even length also keeps hex[i + 1] in range below.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexValue(hex[i]);
    int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "7f" gives 7 * 16 + 15 = 127.
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

void Wipe(std::string& text) {
  // Zeroing must come before clear(), which sets the size to 0.
  if (!text.empty()) SecureZeroMemory(text.data(), text.size());
  text.clear();
}

void Wipe(std::wstring& text) {
  // SecureZeroMemory counts bytes, not characters.
  if (!text.empty()) SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

}  // namespace sim
