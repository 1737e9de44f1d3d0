/*
 * Plays the drive devices: it opens a letter that has a FakeDrive, interprets the raw pass-through
 * record sent to it and writes the reply back into the same record. The singleton behind F() holds
 * the drives, the trace, the scripted failures and the open handles. A request passes the handle
 * check, Enter, WellFormed and the drive's failureOf before Answer acts as the device. State is
 * kept between tests unless Reset runs.
 */
#include "fake_key_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

struct DriveDevice {
  char letter;
};

}  // namespace platform

namespace {

FakeKeyDrive& F() { return FakeKeyDrive::Get(); }

// memcpy reads a value at any byte offset of the record without breaking alignment or aliasing
// rules.
template <typename T>
T Field(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

template <typename T>
void SetField(uint8_t* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof(value));
}

std::string CommandName(const uint8_t* record) {
  char name[8];
  std::snprintf(name, sizeof(name), "%02X %02X", record[fake_scsi::kCdb], record[fake_scsi::kCdb + 1]);
  return name;
}

// Copies up to the buffer's size of `from` into the data buffer; reports the count.
void DeliverIn(uint8_t* record, const std::vector<uint8_t>& from) {
  uint32_t capacity = Field<uint32_t>(record, fake_scsi::kDataTransferLength);
  auto* buffer = Field<uint8_t*>(record, fake_scsi::kDataBuffer);
  // With room for 16 bytes and 4 to give, 4 are copied and reported; with room for 2, only 2. A
  // count of 0 skips the copy, since the record may then carry a null buffer.
  uint32_t count = std::min<uint32_t>(capacity, static_cast<uint32_t>(from.size()));
  if (count > 0) std::memcpy(buffer, from.data(), count);
  SetField<uint32_t>(record, fake_scsi::kDataTransferLength, count);
}

// The device's side of one request.
void Answer(FakeDrive& drive, uint8_t* record) {
  const uint8_t* cdb = record + fake_scsi::kCdb;
  bool fromDevice = record[fake_scsi::kDataIn] == 1;
  bool known = cdb[0] == 0xFF && (cdb[1] == 0x05 || cdb[1] == 0x02 || cdb[1] == 0x03);
  // FF 02 must carry data to the device and the other two from it, so DataIn 0 suits only FF 02.
  bool rightDirection = fromDevice == (cdb[1] != 0x02);
  if (record[fake_scsi::kCdbLength] < 2 || !known || !rightDirection) {
    record[fake_scsi::kScsiStatus] = fake_scsi::kCheckCondition;
    SetField<uint32_t>(record, fake_scsi::kDataTransferLength, 0);
    return;
  }
  auto status = drive.scsiStatusOf.find(cdb[1]);
  // A status set for the command replaces the general one. Neither stops the transfer below, so a
  // test can have an error status together with data.
  record[fake_scsi::kScsiStatus] = status != drive.scsiStatusOf.end() ? status->second : drive.scsiStatus;
  if (cdb[1] == 0x05) {
    DeliverIn(record, drive.identity);
  } else if (cdb[1] == 0x03) {
    DeliverIn(record, drive.answer);
    // Written after DeliverIn, which has just stored the true count there.
    if (drive.receiveReports) SetField<uint32_t>(record, fake_scsi::kDataTransferLength, *drive.receiveReports);
  } else {
    const auto* data = Field<const uint8_t*>(record, fake_scsi::kDataBuffer);
    drive.sent.emplace_back(data, data + Field<uint32_t>(record, fake_scsi::kDataTransferLength));
  }
}

bool WellFormed(const uint8_t* record) {
  if (Field<uint16_t>(record, fake_scsi::kLength) != fake_scsi::kRecordLength) return false;
  return Field<uint32_t>(record, fake_scsi::kDataTransferLength) == 0 ||
         Field<const void*>(record, fake_scsi::kDataBuffer) != nullptr;
}

}  // namespace

FakeKeyDrive& FakeKeyDrive::Get() {
  static FakeKeyDrive instance;
  return instance;
}

void FakeKeyDrive::Reset() {
  // The handles are deleted first, because the assignment drops the only list of them.
  for (auto& [handle, letter] : openDevices) delete static_cast<const platform::DriveDevice*>(handle);
  *this = FakeKeyDrive();
}

void FakeKeyDrive::Fail(const std::string& entry, uint32_t status, char letter, int count) {
  failures_.push_back({entry, letter, status, count});
}

uint32_t FakeKeyDrive::Enter(const std::string& entry, char letter, const std::string& traced) {
  trace.push_back(traced);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->entry != entry || (it->letter != 0 && it->letter != letter)) continue;
    uint32_t status = it->status;
    if (it->remaining > 0 && --it->remaining == 0) failures_.erase(it);
    return status;
  }
  return 0;
}

namespace platform {

uint32_t OpenDriveDevice(char letter, DriveDevice*& drive) {
  drive = nullptr;
  uint32_t status = F().Enter("OpenDriveDevice", letter, std::string("Open(") + letter + ")");
  if (status != 0) return status;
  if (F().drives.count(letter) == 0) return kFakeDriveStatusNoDevice;
  drive = new DriveDevice{letter};
  F().openDevices[drive] = letter;
  return 0;
}

uint32_t SendScsiPassThrough(DriveDevice* drive, uint8_t (&request)[kScsiRequestSize]) {
  if (F().openDevices.count(drive) == 0) {
    ADD_FAILURE() << "SendScsiPassThrough was given a drive that is not open";
    return kFakeDriveStatusNoDevice;
  }
  char letter = drive->letter;
  uint32_t status = F().Enter("SendScsiPassThrough", letter,
                              std::string("Send(") + letter + ", " + CommandName(request) + ")");
  // A scripted failure returns before the request is recorded; one that WellFormed or failureOf
  // turns down is already in requests by then.
  if (status != 0) return status;
  // The copy is taken now, because Answer overwrites the status and length in the caller's record.
  FakeScsiRequest sent{letter, {}};
  std::copy(std::begin(request), std::end(request), sent.record.begin());
  F().requests.push_back(sent);
  if (!WellFormed(request)) return kFakeDriveStatusBadRequest;
  FakeDrive& device = F().drives.at(letter);
  auto failure = device.failureOf.find(request[fake_scsi::kCdb + 1]);
  if (failure != device.failureOf.end()) return failure->second;
  Answer(device, request);
  return 0;
}

void CloseDriveDevice(DriveDevice* drive) {
  if (drive == nullptr) return;
  auto it = F().openDevices.find(drive);
  if (it == F().openDevices.end()) {
    ADD_FAILURE() << "CloseDriveDevice was given a drive that is not open";
    return;
  }
  // Traced before the erase, which invalidates the iterator. This does not go through Enter, so a
  // close cannot be scripted to fail.
  F().trace.push_back(std::string("Close(") + it->second + ")");
  F().openDevices.erase(it);
  delete drive;
}

}  // namespace platform
