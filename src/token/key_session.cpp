/*
 * Turns a key index into a reader name and a reader name into a connected session. The lookup
 * reads the reader list, keeps the readers that report a present key and copies out the name at
 * the index; KeySession connects to that name and holds the handle until Close. The serial readers
 * work on such a handle.
 */
#include "token/key_session.h"

#include <cstring>

#include "codec/hex.h"

ZSTATUS ReadReaderList(char* buffer, uint32_t size, uint32_t* count, ProbeStatus probe) {
  uint32_t readerCount = 0;
  ZSTATUS status = ReadSizeThenFill(
      [&](char* list, uint32_t* length) {
        // The callback runs for the length probe and again for the fill; the reset makes the count
        // come from the fill alone.
        readerCount = 0;
        return CallEntry(&CTokenApi::ZSListReaders, list, length, &readerCount);
      },
      buffer, size, probe);
  if (status == 0 && count != nullptr) *count = readerCount;
  return status;
}

ZSTATUS GetReaderName(int32_t keyIndex, char* readerName) {
  // The cast turns a negative index into a huge one, so one comparison refuses both ends.
  if (static_cast<uint32_t>(keyIndex) > kMaxKeyIndex) return kStatusBadKeyIndex;

  const char* present[kPresentKeyTableSize] = {};
  uint32_t presentCount = 0;
  char list[kReaderListSize];
  ZSTATUS status = ReadReaderList(list, sizeof(list), nullptr, ProbeStatus::kChecked);
  if (status != 0) return status;
  status = ForEachPresentKey(list, sizeof(list), [&](const char* reader) {
    // These point into list, in list order: with keys in the first and third reader, index 1 means
    // the third. Keys past the eighth are not stored, but a failing state query there still fails
    // the lookup.
    if (presentCount < kPresentKeyTableSize) present[presentCount++] = reader;
    return true;
  });
  if (status != 0) return status;
  if (static_cast<uint32_t>(keyIndex) >= presentCount) return kStatusNoKeyAtIndex;

  size_t length = std::strlen(present[keyIndex]);
  if (length >= kReaderNameSize) return kStatusInvalidArgument;
  std::memcpy(readerName, present[keyIndex], length + 1);
  return 0;
}

ZSTATUS ConnectKey(const char* readerName, ZHANDLE* handle) {
  ZHANDLE opened = nullptr;
  ZSTATUS status = CallEntry(&CTokenApi::ZSConnectDev, readerName, &opened);
  if (status == 0) *handle = opened;
  return status;
}

ZSTATUS DisconnectKey(ZHANDLE handle) { return CallEntry(&CTokenApi::ZSDisconnectDev, handle); }

ZSTATUS KeySession::OpenIndex(int32_t keyIndex) {
  Close();
  std::memset(readerName_, 0, sizeof(readerName_));
  ZSTATUS status = GetReaderName(keyIndex, readerName_);
  if (status != 0) return status;
  return OpenReader(readerName_);
}

ZSTATUS KeySession::OpenReader(const char* readerName) {
  Close();
  // OpenIndex passes the member buffer itself, already filled and checked; memcpy must not copy it
  // onto itself.
  if (readerName != readerName_) {
    size_t length = std::strlen(readerName);
    if (length >= kReaderNameSize) return kStatusInvalidArgument;
    std::memcpy(readerName_, readerName, length + 1);
  }
  ZSTATUS status = ConnectKey(readerName_, &handle_);
  open_ = (status == 0);
  return status;
}

ZSTATUS KeySession::Close() {
  if (!open_) return 0;
  // Cleared before the disconnect, so a later Close or the destructor does not disconnect twice,
  // even if this one fails.
  open_ = false;
  ZSTATUS status = DisconnectKey(handle_);
  handle_ = nullptr;
  return status;
}

ZSTATUS ReadSerialText(ZHANDLE handle, SerialText& text) {
  std::memset(text, 0, sizeof(text));
  uint8_t serial[kSerialBytes] = {};
  ZSTATUS status = CallEntry(&CTokenApi::ZSGetSerial, handle, serial);
  if (status == 0) HexEncode(serial, kSerialBytes, text);
  return status;
}

void ReadSerialTextUnchecked(ZHANDLE handle, SerialText& text) {
  std::memset(text, 0, sizeof(text));
  uint8_t serial[kSerialBytes] = {};
  // With an empty slot CallEntry leaves the buffer alone, and the text becomes sixteen zeros.
  CallEntry(&CTokenApi::ZSGetSerial, handle, serial);
  HexEncode(serial, kSerialBytes, text);
}
