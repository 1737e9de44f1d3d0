// How operations call the vendor library: through a slot of the table that
// may be empty, and for answers of variable length, first for the length,
// then for the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "token/token_api.h"

// The largest answer a buffer sized from the library's own length may take.
constexpr uint32_t kMaxLibraryAnswer = 64 * 1024;

// Calls the entry point of `slot`; an empty slot is never called and gives
// kStatusLibraryUnavailable.
template <class Fn, class... Args>
ZSTATUS CallEntry(Fn CTokenApi::*slot, Args&&... args) {
  Fn entry = GetTokenApi()->*slot;
  if (entry == nullptr) return kStatusLibraryUnavailable;
  return entry(std::forward<Args>(args)...);
}

// Whether every one of the slots holds an entry point: for the operations
// that must refuse before their first call.
template <class... Fn>
bool HasEntryPoints(Fn CTokenApi::*... slots) {
  CTokenApi* api = GetTokenApi();
  return ((api->*slots != nullptr) && ...);
}

// The address of input bytes for an entry point. Its input buffers are never
// "or null": zero bytes still go with a valid address, as a text would.
inline const uint8_t* InputBytes(const std::vector<uint8_t>& bytes) {
  static const uint8_t kNoBytes = 0;
  return bytes.empty() ? &kNoBytes : bytes.data();
}

// Whether the status of the length probe ends a read.
enum class ProbeStatus { kChecked, kIgnored };

// Reads a variable-length answer into buffer (size bytes, cleared first):
// read(nullptr, &length) asks the length, read(buffer, &length) fills. A
// length larger than the buffer is refused with kStatusInvalidArgument and
// never written past. On success *length (if given) is what the fill reported.
template <class Byte, class Read>
ZSTATUS ReadSizeThenFill(Read&& read, Byte* buffer, uint32_t size, ProbeStatus probe, uint32_t* length = nullptr) {
  std::memset(buffer, 0, size);
  uint32_t reported = 0;
  ZSTATUS status = read(static_cast<Byte*>(nullptr), &reported);
  if (status != 0 && probe == ProbeStatus::kChecked) return status;
  if (reported > size) return kStatusInvalidArgument;
  status = read(buffer, &reported);
  if (status != 0) return status;
  if (length != nullptr) *length = reported < size ? reported : size;
  return 0;
}

// Reads a variable-length answer into a buffer sized by the library: the
// reported length plus one byte, cleared, at most kMaxLibraryAnswer. On
// success out holds the bytes the fill reported. The length variable holds
// `preset` when the probe is made.
template <class Read>
ZSTATUS ReadLibrarySized(Read&& read, std::vector<uint8_t>& out, ProbeStatus probe, uint32_t preset = 0) {
  out.clear();
  uint32_t reported = preset;
  ZSTATUS status = read(static_cast<uint8_t*>(nullptr), &reported);
  if (status != 0 && probe == ProbeStatus::kChecked) return status;
  if (reported >= kMaxLibraryAnswer) return kStatusInvalidArgument;
  const uint32_t capacity = reported + 1;
  out.assign(capacity, 0);
  status = read(out.data(), &reported);
  if (status != 0 || reported > capacity) {
    out.clear();
    return status != 0 ? status : kStatusInvalidArgument;
  }
  out.resize(reported);
  return 0;
}
