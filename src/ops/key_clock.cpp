// The key's clock: reading it through the library, setting it with the
// clock command over SCSI pass-through on the key's drive.
#include "ops/key_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "token/key_session.h"
#include "token/library_call.h"

namespace ops {
namespace {

// --- the SCSI pass-through request record (SCSI_PASS_THROUGH_DIRECT, x64) ---
namespace scsi {
constexpr size_t kLength = 0;  // uint16
constexpr size_t kScsiStatus = 2;
constexpr size_t kPathId = 3;
constexpr size_t kTargetId = 4;
constexpr size_t kLun = 5;
constexpr size_t kCdbLength = 6;
constexpr size_t kSenseInfoLength = 7;
constexpr size_t kDataIn = 8;
constexpr size_t kDataTransferLength = 12;  // uint32
constexpr size_t kTimeOutValue = 16;        // uint32
constexpr size_t kDataBuffer = 24;          // pointer
constexpr size_t kSenseInfoOffset = 32;     // uint32
constexpr size_t kCdb = 36;

constexpr uint16_t kRecordLength = 56;
constexpr uint8_t kTargetIdValue = 1;
constexpr uint8_t kCdbLengthValue = 10;
constexpr uint8_t kSenseLength = 24;
constexpr uint32_t kSenseOffset = 60;
constexpr uint32_t kTimeOutSeconds = 2;
static_assert(kSenseOffset + kSenseLength <= platform::kScsiRequestSize, "the sense area lies inside the record");
}  // namespace scsi

// The key's commands, by the CDB's second byte.
constexpr uint8_t kCommandClass = 0xFF;
constexpr uint8_t kIdentify = 0x05;
constexpr uint8_t kSend = 0x02;
constexpr uint8_t kReceive = 0x03;

constexpr uint32_t kIdentifyAreaSize = 10240;
constexpr uint32_t kIdentifyLength = 60;
constexpr uint32_t kIdentificationBytes = 4;
constexpr uint32_t kReceiveSize = 5120;
constexpr uint32_t kAnswerHeader = 3;       // the answer data follow a 3-byte header
constexpr uint32_t kAnswerFrame = 5;        // header and status word
constexpr uint32_t kAnswerCopy = 400;       // what the receive step copies out
static_assert(kAnswerHeader + kAnswerCopy <= kReceiveSize, "the copy stays inside the received data");

constexpr char kFirstDrive = 'Z';
constexpr char kLastDrive = 'D';

enum class Direction : uint8_t { kToDevice = 0, kFromDevice = 1 };

template <typename T>
void Put(uint8_t* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof(value));
}

template <typename T>
T Get(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

// Lays out one request: the record cleared, then the fields every request of
// the key sets the same way, then this request's direction, data and CDB.
void BuildRequest(uint8_t (&record)[platform::kScsiRequestSize], uint8_t command, Direction direction, void* data,
                  uint32_t length) {
  std::memset(record, 0, sizeof(record));
  Put<uint16_t>(record, scsi::kLength, scsi::kRecordLength);
  record[scsi::kPathId] = 0;
  record[scsi::kTargetId] = scsi::kTargetIdValue;
  record[scsi::kLun] = 0;
  record[scsi::kCdbLength] = scsi::kCdbLengthValue;
  record[scsi::kSenseInfoLength] = scsi::kSenseLength;
  record[scsi::kDataIn] = static_cast<uint8_t>(direction);
  Put<uint32_t>(record, scsi::kDataTransferLength, length);
  Put<uint32_t>(record, scsi::kTimeOutValue, scsi::kTimeOutSeconds);
  Put<void*>(record, scsi::kDataBuffer, data);
  Put<uint32_t>(record, scsi::kSenseInfoOffset, scsi::kSenseOffset);
  record[scsi::kCdb] = kCommandClass;
  record[scsi::kCdb + 1] = command;
}

// Sends one request; true when the drive took it and the device reported
// ScsiStatus 0. reported: the DataTransferLength it gave back.
bool Exchange(platform::DriveDevice* drive, uint8_t command, Direction direction, void* data, uint32_t length,
              uint32_t& reported) {
  uint8_t record[platform::kScsiRequestSize];
  BuildRequest(record, command, direction, data, length);
  if (platform::SendScsiPassThrough(drive, record) != 0) return false;
  if (record[scsi::kScsiStatus] != 0) return false;
  reported = Get<uint32_t>(record, scsi::kDataTransferLength);
  return true;
}

// --- choosing the key ---

// The first reader with a present key, as both methods choose it.
struct ChosenKey {
  ZSTATUS status = 0;          // a listing or state failure
  bool unrecognised = false;   // no present key, and the last reader examined holds an unrecognised one
  std::string reader;          // the key's reader; "" (the name that ends the list) when none is present
};

ChosenKey ChooseKey() {
  ChosenKey chosen;
  std::vector<uint8_t> list;
  chosen.status = ReadLibrarySized(
      [](uint8_t* buffer, uint32_t* length) {
        uint32_t count = 0;
        return CallEntry(&CTokenApi::ZSListReaders, reinterpret_cast<char*>(buffer), length, &count);
      },
      list, ProbeStatus::kChecked);
  if (chosen.status != 0) return chosen;

  uint32_t lastState = 0;
  bool found = false;
  const auto size = static_cast<uint32_t>(list.size());
  chosen.status = ForEachReaderState(reinterpret_cast<const char*>(list.data()), size,
                                     [&](const char* reader, uint32_t state) {
                                       lastState = state;
                                       if (state != kReaderStatePresent) return true;
                                       chosen.reader = reader;
                                       found = true;
                                       return false;
                                     });
  if (chosen.status == 0 && !found) chosen.unrecognised = lastState == kReaderStateUnrecognised;
  return chosen;
}

// The library transaction of SetKeyClock: ended on every path, also when the
// beginning failed.
class KeyTransaction {
 public:
  explicit KeyTransaction(ZHANDLE handle) : handle_(handle) {}
  KeyTransaction(const KeyTransaction&) = delete;
  KeyTransaction& operator=(const KeyTransaction&) = delete;
  ~KeyTransaction() { End(); }

  ZSTATUS Begin() {
    begun_ = true;
    return CallEntry(&CTokenApi::ZSBeginTransaction, handle_);
  }
  void End() {
    if (!begun_) return;
    begun_ = false;
    CallEntry(&CTokenApi::ZSEndTransaction, handle_);
  }

 private:
  ZHANDLE handle_;
  bool begun_ = false;
};

// --- the time text ---

constexpr size_t kTimeTextMin = 18;
constexpr size_t kTimeTextMax = 20;

// The decimal number of the leading digits of text[offset, offset + count)
// (within the text); 0 when there are none.
uint32_t ReadPiece(const char* text, size_t textLength, size_t offset, size_t count) {
  uint32_t value = 0;
  for (size_t i = offset; i < offset + count && i < textLength; ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return value;
}

// Reads and checks the time text; false when it is refused.
bool ParseTimeText(const char* text, ClockTime& time) {
  const size_t length = std::strlen(text);
  if (length < kTimeTextMin || length > kTimeTextMax) return false;
  time = ClockTime{};
  time.year = static_cast<uint16_t>(ReadPiece(text, length, 0, 4));
  time.month = static_cast<uint16_t>(ReadPiece(text, length, 5, 2));
  time.day = static_cast<uint16_t>(ReadPiece(text, length, 8, 2));
  time.hour = static_cast<uint16_t>(ReadPiece(text, length, 11, 2));
  time.minute = static_cast<uint16_t>(ReadPiece(text, length, 14, 2));
  time.second = static_cast<uint16_t>(ReadPiece(text, length, 17, 2));
  // The limits are the key's: 24, 60 and 60 pass, the day is not held to its month.
  return time.year >= 2010 && time.year <= 2100 && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
         time.day <= 31 && time.hour <= 24 && time.minute <= 60 && time.second <= 60;
}

// The value's decimal digits in 4-bit halves, most significant first.
uint32_t PackedBcd(uint32_t value) {
  uint32_t packed = 0;
  for (uint32_t shift = 0; value > 0; shift += 4, value /= 10) packed |= (value % 10) << shift;
  return packed;
}

}  // namespace

// --- CFormat ---

CFormat::~CFormat() { CloseDrive(); }

void CFormat::CloseDrive() {
  if (drive_ == nullptr) return;
  platform::CloseDriveDevice(drive_);
  drive_ = nullptr;
}

bool CFormat::IsKeyDrive(platform::DriveDevice* drive, uint32_t identification) {
  std::vector<uint8_t> area(kIdentifyAreaSize, 0);
  uint32_t reported = 0;
  if (!Exchange(drive, kIdentify, Direction::kFromDevice, area.data(), kIdentifyLength, reported)) return false;
  if (reported < kIdentificationBytes) return false;  // a short answer is not the key's
  uint8_t expected[kIdentificationBytes];
  std::memcpy(expected, &identification, sizeof(expected));
  return std::memcmp(area.data(), expected, sizeof(expected)) == 0;
}

bool CFormat::FindKeyDrive() {
  CloseDrive();
  uint32_t identification = 0;
  if (!platform::ReadSettingNumber(kKeyDriveIdSetting, identification)) return false;
  for (char letter = kFirstDrive; letter >= kLastDrive; --letter) {
    platform::DriveDevice* drive = nullptr;
    if (platform::OpenDriveDevice(letter, drive) != 0 || drive == nullptr) continue;
    if (IsKeyDrive(drive, identification)) {
      drive_ = drive;
      return true;
    }
    platform::CloseDriveDevice(drive);
  }
  return false;
}

uint32_t CFormat::TransmitApdu(const uint8_t* command, uint32_t length, uint8_t* answer, uint32_t answerCapacity,
                               uint32_t& answerLength) {
  answerLength = 0;
  if (drive_ == nullptr || command == nullptr) return kStatusDriveExchangeFailed;

  // The send request's buffer is read by the drive only.
  uint32_t reported = 0;
  if (!Exchange(drive_, kSend, Direction::kToDevice, const_cast<uint8_t*>(command), length, reported))
    return kStatusDriveExchangeFailed;

  std::vector<uint8_t> received(kReceiveSize, 0);
  if (!Exchange(drive_, kReceive, Direction::kFromDevice, received.data(), kReceiveSize, reported))
    return kStatusDriveExchangeFailed;
  // A count past what was asked for is not an answer of the key.
  if (reported < kAnswerFrame || reported > kReceiveSize) return kStatusDriveExchangeFailed;

  answerLength = reported - kAnswerFrame;
  if (reported != kAnswerFrame && answer != nullptr) {
    const uint32_t count = std::min(answerCapacity, kAnswerCopy);
    std::memcpy(answer, received.data() + kAnswerHeader, count);
  }
  return static_cast<uint32_t>(received[reported - 2]) * 256 + received[reported - 1];
}

// --- the methods ---

void BuildClockCommand(const ClockTime& time, uint8_t (&command)[kClockCommandSize]) {
  const uint8_t head[] = {0x80, 0x34, 0x00, 0x01, 0x06};
  std::memcpy(command, head, sizeof(head));
  const uint16_t fields[] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
  for (size_t i = 0; i < 6; ++i) command[sizeof(head) + i] = static_cast<uint8_t>(PackedBcd(fields[i]) & 0xFF);
}

RealTimeOutcome GetRealTime() {
  RealTimeOutcome outcome;
  ChosenKey key = ChooseKey();
  if (key.status != 0 || key.unrecognised) return outcome;

  KeySession session;
  if (session.OpenReader(key.reader.c_str()) != 0) {
    outcome.unreachable = true;
    return outcome;
  }
  ClockTime time{};
  if (CallEntry(&CTokenApi::ZSGetTimepiece, session.handle(), &time) != 0) return outcome;
  session.Close();

  char text[64];  // six fields of at most 5 digits each
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(time.year),
                static_cast<unsigned>(time.month), static_cast<unsigned>(time.day), static_cast<unsigned>(time.hour),
                static_cast<unsigned>(time.minute), static_cast<unsigned>(time.second));
  outcome.text = TextOutcome::Text(text);
  return outcome;
}

NumberOutcome SetTime(const char* soPin, const char* timeText) {
  if (soPin == nullptr || timeText == nullptr) return NumberOutcome::FailureStatus(kStatusInvalidArgument);
  ClockTime time{};
  if (!ParseTimeText(timeText, time)) return NumberOutcome::FailureStatus(kStatusInvalidArgument);
  return NumberOutcome::CompletedWithStatus(SetKeyClock(soPin, time));
}

ZSTATUS SetKeyClock(const char* soPin, const ClockTime& time) {
  CFormat format;
  ChosenKey key = ChooseKey();
  if (key.status != 0) return key.status;
  if (key.unrecognised) return kStatusNoPresentKey;

  KeySession session;
  ZSTATUS status = session.OpenReader(key.reader.c_str());
  if (status != 0) return status;
  KeyTransaction transaction(session.handle());
  status = transaction.Begin();
  if (status != 0) return status;
  int32_t retries = 0;
  status = CallEntry(&CTokenApi::ZSVerifySOPin, session.handle(), soPin, &retries);
  if (status != 0) return status;
  if (!format.FindKeyDrive()) return kStatusNoKeyDrive;

  uint8_t buffer[kCommandBufferSize] = {};
  uint8_t command[kClockCommandSize];
  BuildClockCommand(time, command);
  std::memcpy(buffer, command, sizeof(command));
  uint32_t answerLength = 0;
  const uint32_t statusWord = format.TransmitApdu(buffer, kClockCommandSize, buffer, sizeof(buffer), answerLength);

  format.CloseDrive();
  transaction.End();
  const ZSTATUS disconnected = session.Close();
  if (statusWord == kStatusWordSuccess) return disconnected;
  return statusWord & 0xFFFF;
}

}  // namespace ops
