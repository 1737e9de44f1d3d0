// Hex text of binary data, and byte order reversal.
#pragma once

#include <cstdint>

// Writes 2 * length uppercase hex digits, high half first, no terminator: the
// caller supplies at least 2 * length + 1 cleared bytes. Returns 0.
int HexEncode(const uint8_t* data, uint32_t length, char* out);

// Reverses length bytes in place. Returns 0.
int ReverseBytes(uint8_t* data, uint32_t length);
