// TarvelSimDrive.dll: what the simulated key's drive does with a request.
// The kernel driver (tarvel_sim_drive.c) hands over each device control
// request of its drive devices: the request record in the driver's buffer
// and the id of the process that sent it, whose memory holds the data
// buffer the record points to. Everything a caller sends is checked here:
// a record that does not hold together is refused with an error status,
// and the caller's memory is only reached through ReadProcessMemory and
// WriteProcessMemory, which fail instead of faulting.
//
// The key's commands (the CDB's first two bytes):
//   FF 05 identify (from the device): 60 bytes, the key's drive id first
//   FF 02 send (to the device): a command for the key; the clock command
//         80 34 00 01 06 YY MM DD hh mm ss sets the key's clock in the store
//   FF 03 receive (from the device): the answer to the last command sent,
//         a 3-byte header and the status word
// Anything else, a wrong direction, or a drive without a present key: check
// condition (ScsiStatus 2), nothing moved. Each request is one line in the
// call log: DriveIdentify(K), DriveSend(K, <command bytes>), DriveReceive(K).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/call_frame.h"
#include "store/drive_names.h"
#include "store/key_clock.h"
#include "store/store.h"
#include "store/text.h"

using namespace sim;

namespace {

// NTSTATUS values the driver completes a request with.
constexpr long kNtSuccess = 0;
constexpr long kNtInvalidDeviceRequest = static_cast<long>(0xC0000010);
constexpr long kNtInvalidParameter = static_cast<long>(0xC000000D);
constexpr long kNtAccessDenied = static_cast<long>(0xC0000022);
constexpr long kNtInvalidUserBuffer = static_cast<long>(0xC00000E8);
constexpr long kNtDeviceNotReady = static_cast<long>(0xC00000A3);

constexpr unsigned long kScsiPassThroughDirect = 0x4D014;

// SCSI_PASS_THROUGH_DIRECT as Windows x64 lays it out.
constexpr size_t kRecordLength = 56;
constexpr size_t kOffLength = 0, kOffScsiStatus = 2, kOffCdbLength = 6, kOffSenseLength = 7, kOffDataIn = 8,
                 kOffTransferLength = 12, kOffDataBuffer = 24, kOffSenseOffset = 32, kOffCdb = 36;
constexpr uint32_t kMaxTransfer = 64 * 1024;  // more than any request of the key
constexpr uint8_t kCheckCondition = 2;

constexpr uint32_t kIdentifyLength = 60;
constexpr uint16_t kSwSuccess = 0x9000, kSwWrongLength = 0x6700, kSwWrongData = 0x6A80,
                   kSwInsNotSupported = 0x6D00, kSwClaNotSupported = 0x6E00, kSwNoCommand = 0x6985;

template <typename T>
T Field(const unsigned char* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

template <typename T>
void SetField(unsigned char* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof(value));
}

// The folder tarvel-sim drive install named for the drive's store.
std::wstring DriveStoreDirectory() {
  wchar_t folder[MAX_PATH] = {};
  DWORD size = sizeof(folder) - sizeof(wchar_t);
  DWORD type = 0;
  HKEY key;
  std::wstring directory;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriveParametersKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    if (RegQueryValueExW(key, L"StoreFolder", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
      directory = folder;
    RegCloseKey(key);
  }
  return directory.empty() ? DefaultStoreDirectory() : directory;
}

// The frame of every request: the status it gives and logs is what the key
// answered (SCSI status or status word), or the NTSTATUS the request failed with.
CallFrame<uint32_t>& DriveFrame() {
  static CallFrame<uint32_t> frame({static_cast<uint32_t>(kNtDeviceNotReady), static_cast<uint32_t>(kNtDeviceNotReady)},
                                   DriveStoreDirectory);
  return frame;
}

// The status word the key answers to the next receive, by drive letter.
std::map<char, uint16_t>& PendingAnswers() {
  static std::map<char, uint16_t> answers;
  return answers;
}

// The key that answers on a drive: the drive's reader, or the first reader
// holding a key; present (state 32) only.
Key* DriveKey(StoreDocument& doc, char letter) {
  for (Drive& drive : doc.drives) {
    if (drive.letter != letter) continue;
    for (Reader& reader : doc.readers) {
      if (!drive.reader.empty() && reader.name != drive.reader) continue;
      if (!reader.key) {
        if (drive.reader.empty()) continue;
        return nullptr;
      }
      return reader.state == kReaderStatePresent ? &*reader.key : nullptr;
    }
  }
  return nullptr;
}

std::string ReaderOfDrive(const StoreDocument& doc, char letter) {
  for (const Drive& drive : doc.drives)
    if (drive.letter == letter) return drive.reader;
  return "";
}

std::optional<uint8_t> FromBcd(uint8_t byte) {
  if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return std::nullopt;
  return static_cast<uint8_t>((byte >> 4) * 10 + (byte & 0x0F));
}

// The key's answer to one command. The clock command sets the key's clock.
uint16_t RunCommand(Key& key, const std::vector<uint8_t>& command, bool* changed) {
  if (command.size() < 4) return kSwWrongLength;
  if (command[0] != 0x80) return kSwClaNotSupported;
  if (command[1] != 0x34 || command[2] != 0x00 || command[3] != 0x01) return kSwInsNotSupported;
  if (command.size() != 11 || command[4] != 0x06) return kSwWrongLength;
  uint8_t fields[6];
  for (size_t i = 0; i < 6; ++i) {
    std::optional<uint8_t> value = FromBcd(command[5 + i]);
    if (!value) return kSwWrongData;
    fields[i] = *value;
  }
  // The ranges the key takes: hour 24 and minute or second 60 carry over.
  if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 || fields[3] > 24 || fields[4] > 60 ||
      fields[5] > 60)
    return kSwWrongData;
  SetKeyClockSeconds(key, SecondsOfTime(2000u + fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]));
  *changed = true;
  return kSwSuccess;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0F]);
  }
  return text;
}

// The caller's process, for reaching its data buffer.
class CallerMemory {
 public:
  explicit CallerMemory(unsigned long processId)
      : process_(OpenProcess(PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, processId)) {}
  CallerMemory(const CallerMemory&) = delete;
  CallerMemory& operator=(const CallerMemory&) = delete;
  ~CallerMemory() {
    if (process_ != nullptr) CloseHandle(process_);
  }
  bool ok() const { return process_ != nullptr; }
  bool Read(uint64_t address, void* out, uint32_t length) {
    SIZE_T done = 0;
    return length == 0 || (ReadProcessMemory(process_, reinterpret_cast<const void*>(address), out, length, &done) &&
                           done == length);
  }
  bool Write(uint64_t address, const void* data, uint32_t length) {
    SIZE_T done = 0;
    return length == 0 || (WriteProcessMemory(process_, reinterpret_cast<void*>(address), data, length, &done) &&
                           done == length);
  }

 private:
  HANDLE process_;
};

// One request of the key's command set, the record already checked.
struct Request {
  char letter;
  uint8_t command;      // the CDB's second byte
  bool known;           // FF 05, FF 02 or FF 03
  bool fromDevice;
  uint32_t length;      // DataTransferLength
  uint64_t data;        // DataBuffer in the caller's memory
};

// Answers one request; fills the ScsiStatus and moved count, or gives a failure NTSTATUS.
long Answer(const Request& request, CallerMemory& caller, uint8_t* scsiStatus, uint32_t* moved) {
  *scsiStatus = kCheckCondition;
  *moved = 0;
  const bool rightDirection = request.fromDevice == (request.command != kDriveSend);
  if (!request.known || !rightDirection) return kNtSuccess;

  std::vector<uint8_t> sent;
  if (request.command == kDriveSend) {
    sent.resize(request.length);
    if (!caller.Read(request.data, sent.data(), request.length)) return kNtInvalidUserBuffer;
  }

  const char* entry = request.command == kDriveIdentify ? kDriveIdentifyEntry
                      : request.command == kDriveSend   ? kDriveSendEntry
                                                        : kDriveReceiveEntry;
  std::string arguments(1, request.letter);
  if (request.command == kDriveSend) arguments += ", " + HexBytes(sent);
  long result = kNtDeviceNotReady;  // until the frame runs the request

  // A fault makes the key answer its status word to a send, else fail the request with it.
  auto answerFault = [&](StoreDocument& doc, ZSTATUS fault) -> uint32_t {
    if (request.command == kDriveSend && DriveKey(doc, request.letter) != nullptr) {
      PendingAnswers()[request.letter] = static_cast<uint16_t>(fault);  // the key answers this word
      *scsiStatus = 0;
      *moved = request.length;
    } else {
      *scsiStatus = static_cast<uint8_t>(fault != 0 ? fault : kCheckCondition);
    }
    result = kNtSuccess;
    return fault;
  };
  auto answer = [&](StoreDocument& doc, bool& changed) -> uint32_t {
    long outcome = kNtSuccess;  // the request's, set last: a body that throws leaves the failure
    Key* key = DriveKey(doc, request.letter);
    uint32_t logged = 0;
    if (key == nullptr) {
      logged = kCheckCondition;
    } else if (request.command == kDriveIdentify) {
      uint8_t identity[kIdentifyLength] = {};
      std::memcpy(identity, &key->driveId, sizeof(key->driveId));
      const uint32_t count = request.length < kIdentifyLength ? request.length : kIdentifyLength;
      if (!caller.Write(request.data, identity, count)) {
        outcome = kNtInvalidUserBuffer;
      } else {
        *scsiStatus = 0;
        *moved = count;
      }
      logged = *scsiStatus;
    } else if (request.command == kDriveSend) {
      uint16_t word = RunCommand(*key, sent, &changed);
      PendingAnswers()[request.letter] = word;
      *scsiStatus = 0;
      *moved = request.length;
      logged = word;
    } else {
      auto pending = PendingAnswers().find(request.letter);
      uint16_t word = pending != PendingAnswers().end() ? pending->second : kSwNoCommand;
      if (pending != PendingAnswers().end()) PendingAnswers().erase(pending);
      const uint8_t bytes[] = {0x00, 0x00, 0x00, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
      const uint32_t count = request.length < sizeof(bytes) ? request.length : sizeof(bytes);
      if (!caller.Write(request.data, bytes, count)) {
        outcome = kNtInvalidUserBuffer;
      } else {
        *scsiStatus = 0;
        *moved = count;
      }
      logged = word;
    }
    result = outcome;
    return outcome != kNtSuccess ? static_cast<uint32_t>(outcome) : logged;
  };
  DriveFrame().Run(entry, [&](const StoreDocument& doc) { return ReaderOfDrive(doc, request.letter); }, arguments,
                   true, answer, answerFault);
  return result;
}

}  // namespace

// The drive letters the store lists, at most `capacity`; their count.
extern "C" __declspec(dllexport) unsigned int TarvelDriveLetters(char* letters, unsigned int capacity) {
  try {
    std::lock_guard<std::mutex> hold(DriveFrame().lock());
    StoreAccess access(DriveFrame().store());
    if (!access.ok() || letters == nullptr) return 0;
    unsigned int count = 0;
    for (const Drive& drive : access.doc().drives)
      if (count < capacity) letters[count++] = drive.letter;
    return count;
  } catch (...) {
    return 0;
  }
}

// One device control request on drive `letter`. buffer holds the request
// (inLength bytes) and takes the answer (outLength bytes; the driver's
// buffer holds the larger of the two). Gives the NTSTATUS to complete the
// request with; *written the bytes of the answer.
extern "C" __declspec(dllexport) long TarvelDriveControl(char letter, unsigned long processId, unsigned long code,
                                                         unsigned char* buffer, unsigned long inLength,
                                                         unsigned long outLength, unsigned long* written) {
  try {
    if (written == nullptr) return kNtInvalidParameter;
    *written = 0;
    if (code != kScsiPassThroughDirect) return kNtInvalidDeviceRequest;
    if (buffer == nullptr || inLength < kRecordLength || outLength < kRecordLength) return kNtInvalidParameter;
    if (Field<uint16_t>(buffer, kOffLength) != kRecordLength) return kNtInvalidParameter;
    const uint8_t cdbLength = buffer[kOffCdbLength];
    const uint8_t senseLength = buffer[kOffSenseLength];
    const uint32_t senseOffset = Field<uint32_t>(buffer, kOffSenseOffset);
    Request request{};
    request.letter = letter;
    request.length = Field<uint32_t>(buffer, kOffTransferLength);
    request.data = Field<uint64_t>(buffer, kOffDataBuffer);
    request.fromDevice = buffer[kOffDataIn] == 1;
    if (cdbLength < 2 || cdbLength > 16 || buffer[kOffDataIn] > 2 || request.length > kMaxTransfer ||
        (request.length > 0 && request.data == 0))
      return kNtInvalidParameter;
    if (senseLength > 0 && (senseOffset < kRecordLength || senseOffset > outLength || senseLength > outLength - senseOffset))
      return kNtInvalidParameter;
    request.known = buffer[kOffCdb] == kDriveCommandClass &&
                    (buffer[kOffCdb + 1] == kDriveIdentify || buffer[kOffCdb + 1] == kDriveSend ||
                     buffer[kOffCdb + 1] == kDriveReceive);
    request.command = buffer[kOffCdb + 1];

    std::lock_guard<std::mutex> hold(DriveFrame().lock());
    CallerMemory caller(processId);
    if (!caller.ok()) return kNtAccessDenied;
    uint8_t scsiStatus = kCheckCondition;
    uint32_t moved = 0;
    long status = Answer(request, caller, &scsiStatus, &moved);
    if (status != kNtSuccess) return status;
    buffer[kOffScsiStatus] = scsiStatus;
    SetField<uint32_t>(buffer, kOffTransferLength, moved);
    *written = outLength < inLength ? outLength : inLength;
    return kNtSuccess;
  } catch (...) {
    return kNtInvalidParameter;
  }
}
