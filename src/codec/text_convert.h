// Conversions between the machine's ANSI code page, UTF-16 and UTF-8. Text
// from and to the key is narrow (ANSI); the plug-in speaks UTF-8 and COM
// UTF-16. Windows: text_convert_win.cpp; the native unit tests link a fake
// whose ANSI code page is UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace codec {

// Each returns false only when memory runs out or the input is malformed.
bool AnsiToWide(const char* text, std::u16string& out);
bool WideToAnsi(const char16_t* text, size_t length, std::string& out);
bool Utf8ToAnsi(const char* text, size_t length, std::string& out);
bool AnsiToUtf8(const char* text, std::string& out);

}  // namespace codec
