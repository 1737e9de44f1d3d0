// The simulated key's limits, shared by the libraries, the store's reading and tarvel-sim.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr size_t kMaxReaderName = 63;     // bytes of narrow text (a 64-byte buffer with its NUL)
constexpr size_t kMaxContainerName = 63;  // bytes of narrow text
constexpr size_t kMaxContainers = 16;
constexpr uint32_t kMaxDsnBytes = 255;     // the key's DSN area
constexpr size_t kMaxNewPinBytes = 64;     // what a new PIN may be
constexpr uint32_t kMaxFileId = 0xFFFF;    // file identifiers are 16-bit


// The SKF applications of a key.
constexpr size_t kMaxSkfName = 31;            // application and file names: bytes of a 32-byte field
constexpr size_t kMaxSkfApplications = 8;
constexpr size_t kMaxSkfFiles = 32;
constexpr uint32_t kMaxSkfFileSize = 65536;
constexpr size_t kMaxSkfPin = 64;
constexpr uint32_t kMaxSkfRetries = 15;

}  // namespace sim
