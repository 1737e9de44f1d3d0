// Base64 text of binary data: the standard alphabet with "=" padding, always
// one line. Decoding skips every byte outside the alphabet.
#pragma once

#include <cstdint>

class CBase64 {
 public:
  // Writes the Base64 text of data and a NUL into out. capacity holds the size
  // of out on entry and the number of characters (without the NUL) on success.
  // False when out is too small: then nothing is written and capacity is kept.
  bool Encode(const uint8_t* data, uint32_t length, char* out, uint32_t* capacity) const;

  // Decodes length bytes of text into out; capacity holds the size of out on
  // entry and the number of bytes written on success. False as soon as a
  // complete group does not fit: earlier groups stay written and capacity is
  // kept. An unfinished last group is dropped. No terminator is written.
  bool Decode(const char* text, uint32_t length, uint8_t* out, uint32_t* capacity) const;
};
