#include "token/key_session.h"

#include <cstring>

ZSTATUS ReadReaderList(char* buffer, uint32_t size, uint32_t* count, bool probeStatusChecked) {
  CTokenApi* api = GetTokenApi();
  if (api->ZSListReaders == nullptr) return kStatusLibraryUnavailable;
  std::memset(buffer, 0, size);
  uint32_t length = 0;
  uint32_t readerCount = 0;
  ZSTATUS status = api->ZSListReaders(nullptr, &length, &readerCount);
  if (status != 0 && probeStatusChecked) return status;
  if (length > size) return kStatusInvalidArgument;
  readerCount = 0;
  status = api->ZSListReaders(buffer, &length, &readerCount);
  if (status != 0) return status;
  if (count != nullptr) *count = readerCount;
  return 0;
}

ZSTATUS GetReaderName(int32_t keyIndex, char* readerName) {
  if (static_cast<uint32_t>(keyIndex) > kMaxKeyIndex) return kStatusBadKeyIndex;

  const char* present[kPresentKeyTableSize] = {};
  uint32_t presentCount = 0;
  char list[kReaderListSize];
  ZSTATUS status = ReadReaderList(list, sizeof(list), nullptr, true);
  if (status != 0) return status;

  CTokenApi* api = GetTokenApi();
  if (api->ZSGetDevState == nullptr) return kStatusLibraryUnavailable;
  ForEachListedName(list, sizeof(list), [&](const char* reader) {
    uint32_t state = 0;
    status = api->ZSGetDevState(reader, &state);
    if (status != 0) return false;
    if (state == kReaderStatePresent && presentCount < kPresentKeyTableSize) present[presentCount++] = reader;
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
  CTokenApi* api = GetTokenApi();
  if (api->ZSConnectDev == nullptr) return kStatusLibraryUnavailable;
  ZHANDLE opened = nullptr;
  ZSTATUS status = api->ZSConnectDev(readerName, &opened);
  if (status == 0) *handle = opened;
  return status;
}

ZSTATUS DisconnectKey(ZHANDLE handle) {
  CTokenApi* api = GetTokenApi();
  if (api->ZSDisconnectDev == nullptr) return kStatusLibraryUnavailable;
  return api->ZSDisconnectDev(handle);
}

ZSTATUS KeySession::OpenIndex(int32_t keyIndex) {
  Close();
  std::memset(readerName_, 0, sizeof(readerName_));
  ZSTATUS status = GetReaderName(keyIndex, readerName_);
  if (status != 0) return status;
  return OpenReader(readerName_);
}

ZSTATUS KeySession::OpenReader(const char* readerName) {
  Close();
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
  open_ = false;
  ZSTATUS status = DisconnectKey(handle_);
  handle_ = nullptr;
  return status;
}
