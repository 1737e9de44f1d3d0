// Text forms of the simulator: the store keeps UTF-8, the library speaks the
// machine's ANSI code page, the tool reads UTF-16 arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

// Narrow text of the ANSI code page to UTF-8; nothing when it is not valid
// text of that code page (so no byte is silently replaced).
std::optional<std::string> Utf8FromAnsi(std::string_view text);
// UTF-8 to the ANSI code page; nothing when a character has no ANSI form.
std::optional<std::string> AnsiFromUtf8(std::string_view text);
// The same, replacing characters without an ANSI form (for display only).
std::string AnsiFromUtf8Lossy(std::string_view text);
std::optional<std::string> AnsiFromWide(std::wstring_view text);

std::string HexUpper(const uint8_t* bytes, size_t count);
std::string HexUpper(std::string_view bytes);
// Pairs of hex digits (either case) to bytes; nothing when malformed.
std::optional<std::string> BytesFromHex(std::string_view hex);

// Overwrites a string that held a secret before it is released.
void Wipe(std::string& text);
void Wipe(std::wstring& text);

}  // namespace sim
