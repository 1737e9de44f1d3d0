// The codecs and text conversions: Base64 both ways into buffers of any size,
// hex, byte reversal, the conversions between ANSI, UTF-16 and UTF-8, and the
// plug-in's decimal reading, on any bytes. Round trips must give the bytes
// back; nothing may be written past a buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/hex.h"
#include "codec/text_convert.h"
#include "npapi/arguments.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t capacity = in.ConsumeIntegralInRange<uint32_t>(0, 9000);
  std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  CBase64 base64;

  // Encoding into a buffer of exactly `capacity` bytes.
  std::vector<char> text(capacity);
  uint32_t written = capacity;
  if (base64.Encode(bytes.data(), length, text.data(), &written)) {
    Require(written < capacity && text[written] == '\0', "Base64 text without its NUL");
    std::vector<uint8_t> back(length);
    uint32_t decoded = length;
    Require(base64.Decode(text.data(), written, back.data(), &decoded) && decoded == length &&
                (length == 0 || std::memcmp(back.data(), bytes.data(), length) == 0),
            "Base64 round trip");
  } else {
    Require(written == capacity, "capacity changed by a failed encoding");
  }
  // Decoding of any text into a buffer of exactly `capacity` bytes.
  std::vector<uint8_t> out(capacity);
  uint32_t room = capacity;
  if (base64.Decode(reinterpret_cast<const char*>(bytes.data()), length, out.data(), &room))
    Require(room <= capacity, "Base64 decoding past its buffer");

  // Hex and reversal.
  std::vector<char> hex(2 * static_cast<size_t>(length) + 1, '\0');
  HexEncode(bytes.data(), length, hex.data());
  Require(std::strlen(hex.data()) == 2 * static_cast<size_t>(length), "hex length");
  std::vector<uint8_t> reversed = bytes;
  ReverseBytes(reversed.data(), length);
  ReverseBytes(reversed.data(), length);
  Require(reversed == bytes, "reversal twice");

  // Text conversions over the bytes as UTF-8, ANSI and UTF-16.
  std::string narrow(bytes.begin(), bytes.end());
  std::string ansi, utf8;
  std::u16string wide;
  codec::Utf8ToAnsi(narrow.data(), narrow.size(), ansi);
  codec::AnsiToWide(narrow.c_str(), wide);
  codec::AnsiToUtf8(narrow.c_str(), utf8);
  std::u16string units(length / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
  codec::WideToAnsi(units.data(), units.size(), ansi);

  // The plug-in's decimal reading.
  npapi::ReadDecimal(narrow.data(), narrow.size());
  return 0;
}
