// Fake drive devices for the native unit tests (platform/key_drive.h): each
// drive letter may hold a device that answers the key's SCSI pass-through
// requests, a record of the requests, scripted failures.
//
// Use:
//   FakeKeyDrive& drives = FakeKeyDrive::Get();
//   drives.Reset();                                   // in SetUp
//   FakeDrive& key = drives.Add('K');
//   key.identity = {0x78, 0x56, 0x34, 0x12};          // what an identify request returns
//   key.answer = {0x00, 0x00, 0x00, 0x90, 0x00};      // what a receive request returns
//   drives.Fail("SendScsiPassThrough", 0x0D000042, 'K');
//   ... run an operation ...
//   EXPECT_THAT(drives.Trace(), ElementsAre("Open(Z)", ..., "Send(K, FF 02)", "Close(K)"));
//   EXPECT_EQ(key.sent.at(0), command);
//   EXPECT_EQ(drives.OpenDevices(), 0);
//
// - A letter without a device does not open (kFakeDriveStatusNoDevice).
// - The device reads the request record as a Windows x64 driver reads
//   SCSI_PASS_THROUGH_DIRECT (offsets in fake_scsi below) and answers by the
//   CDB's first two bytes: FF 05 identify and FF 03 receive copy identity or
//   answer into the data buffer (at most DataTransferLength bytes) and report
//   the count in DataTransferLength; FF 02 send keeps the data in `sent`.
//   ScsiStatus is scsiStatus (or scsiStatusOf the command) then; failureOf
//   makes the request of one command fail as a whole; receiveReports
//   replaces the count a receive reports (a drive that claims more than it
//   was asked for). A wrong direction (DataIn) or another
//   command gives ScsiStatus 2 (check condition) and moves no data. A record
//   whose Length is not 56, or with a transfer and no data buffer, is refused
//   as Windows refuses it (kFakeDriveStatusBadRequest).
// - requests keeps every record as it was sent, before the answer.
// - Fail(entry, status, letter, count): the next `count` calls of entry
//   (OpenDriveDevice, SendScsiPassThrough) on that letter (0: any) return
//   status and change nothing; count -1 for ever. The call is still traced.
// - Trace(): "Open(K)", "Send(K, FF 05)" (the CDB's first two bytes),
//   "Close(K)".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_drive.h"

// Failure codes of the fake (never Windows' own).
constexpr uint32_t kFakeDriveStatusNoDevice = 0x0D000001u;
constexpr uint32_t kFakeDriveStatusBadRequest = 0x0D000002u;

// The request record as Windows x64 lays out SCSI_PASS_THROUGH_DIRECT.
namespace fake_scsi {
constexpr size_t kLength = 0;  // uint16: 56
constexpr size_t kScsiStatus = 2;
constexpr size_t kPathId = 3;
constexpr size_t kTargetId = 4;
constexpr size_t kLun = 5;
constexpr size_t kCdbLength = 6;
constexpr size_t kSenseInfoLength = 7;
constexpr size_t kDataIn = 8;               // 1: from the device, 0: to it
constexpr size_t kDataTransferLength = 12;  // uint32: in the buffer's size, out the bytes moved
constexpr size_t kTimeOutValue = 16;        // uint32, seconds
constexpr size_t kDataBuffer = 24;          // pointer
constexpr size_t kSenseInfoOffset = 32;     // uint32
constexpr size_t kCdb = 36;                 // 16 bytes
constexpr uint16_t kRecordLength = 56;
constexpr uint8_t kCheckCondition = 2;
}  // namespace fake_scsi

struct FakeDrive {
  std::vector<uint8_t> identity;
  std::vector<uint8_t> answer;
  uint8_t scsiStatus = 0;
  std::map<uint8_t, uint8_t> scsiStatusOf;      // by the CDB's second byte: replaces scsiStatus for that command
  std::map<uint8_t, uint32_t> failureOf;        // by the CDB's second byte: the request fails with that status
  std::optional<uint32_t> receiveReports;       // DataTransferLength a receive reports, whatever it moved
  std::vector<std::vector<uint8_t>> sent;  // the data of every send request
};

struct FakeScsiRequest {
  char letter;
  std::array<uint8_t, platform::kScsiRequestSize> record;
};

class FakeKeyDrive {
 public:
  static FakeKeyDrive& Get();
  void Reset();

  FakeDrive& Add(char letter) { return drives[letter]; }
  void Fail(const std::string& entry, uint32_t status, char letter = 0, int count = 1);

  const std::vector<std::string>& Trace() const { return trace; }
  int OpenDevices() const { return static_cast<int>(openDevices.size()); }

  std::map<char, FakeDrive> drives;
  std::vector<FakeScsiRequest> requests;
  std::vector<std::string> trace;

  // --- used by the seam functions in fake_key_drive.cpp ---
  // Traces the call; the scripted failure status for it, or 0.
  uint32_t Enter(const std::string& entry, char letter, const std::string& traced);
  std::map<const void*, char> openDevices;

 private:
  struct Failure {
    std::string entry;
    char letter;
    uint32_t status;
    int remaining;
  };
  std::vector<Failure> failures_;
};
