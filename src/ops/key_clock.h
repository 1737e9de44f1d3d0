// The key's clock: read through the library (getRealTime), set with a
// command of our own sent over SCSI pass-through on the key's drive
// (SetTime), while a library session and transaction hold the key and the
// administrator PIN is verified.
#pragma once

#include <cstdint>

#include "ops/outcome.h"
#include "platform/key_drive.h"
#include "token/records.h"
#include "token/zs_api.h"

namespace ops {

// SetTime's own failures where nothing could be set.
constexpr ZSTATUS kStatusNoPresentKey = kStatusNoKeyAtIndex;  // only an unrecognised key (state 16) is attached
constexpr ZSTATUS kStatusNoKeyDrive = 0xE002000Au;            // no drive identifies as the key

// The setting that holds the identification value of the key's drive.
constexpr const char* kKeyDriveIdSetting = "KeyDriveId";

// Status words of the key's answer.
constexpr uint32_t kStatusWordSuccess = 0x9000;

// The clock command: 80 34 00 01 06 and six packed BCD bytes.
constexpr uint32_t kClockCommandSize = 11;
// The buffer that holds a command on the way out and the key's answer after.
constexpr uint32_t kCommandBufferSize = 400;

// The SCSI pass-through exchanges with the key's drive. Owns the drive handle
// from a successful FindKeyDrive until CloseDrive or destruction.
class CFormat {
 public:
  CFormat() = default;
  CFormat(const CFormat&) = delete;
  CFormat& operator=(const CFormat&) = delete;
  virtual ~CFormat();

  // Finds the drive, Z: down to D:, whose identify answer starts with the
  // KeyDriveId setting; keeps it open. False (no drive open) when none does,
  // and at once when the setting is missing.
  bool FindKeyDrive();

  // One command exchange on the open drive: sends `length` bytes of command,
  // receives the answer and copies its data into `answer` (at most
  // `answerCapacity` bytes). The status word, or kStatusDriveExchangeFailed.
  // answerLength is the answer data's length as the key reported it.
  uint32_t TransmitApdu(const uint8_t* command, uint32_t length, uint8_t* answer, uint32_t answerCapacity,
                        uint32_t& answerLength);

  void CloseDrive();
  bool open() const { return drive_ != nullptr; }

 private:
  bool IsKeyDrive(platform::DriveDevice* drive, uint32_t identification);

  platform::DriveDevice* drive_ = nullptr;
};

// The clock command for `time` (year, month, day, hour, minute, second).
void BuildClockCommand(const ClockTime& time, uint8_t (&command)[kClockCommandSize]);

// The key's clock as "YYYY-MM-DD hh:mm:ss". unreachable is set when the
// connection to the key failed (the method then fails as a whole); text is
// None for the other failures.
struct RealTimeOutcome {
  TextOutcome text;
  bool unreachable = false;
};
RealTimeOutcome GetRealTime();

// Checks the time text and sets the clock of the first present key. A
// refused or missing text gives a failure with kStatusInvalidArgument and
// touches no key; otherwise a success whose value is SetKeyClock's status.
NumberOutcome SetTime(const char* soPin, const char* timeText);

// Sets the clock of the first present key: 0, a library status, the key's
// status word, kStatusDriveExchangeFailed, kStatusNoPresentKey or
// kStatusNoKeyDrive.
ZSTATUS SetKeyClock(const char* soPin, const ClockTime& time);

}  // namespace ops
