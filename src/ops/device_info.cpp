// Counting and identifying the keys, presence and installation checks,
// writing the DSN text, and resetting keys.
#include "ops/device_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/library_loader.h"
#include "platform/message_box.h"
#include "platform/own_module.h"
#include "platform/settings.h"
#include "platform/wipe_memory.h"
#include "token/key_session.h"
#include "token/library_call.h"

namespace ops {
namespace {

// Buffer sizes of the methods.
constexpr uint32_t kDeviceCountListSize = 1024;
constexpr uint32_t kKeySnListSize = 512;
constexpr uint32_t kSerialListSize = 200;
constexpr uint32_t kInitKeyListSize = 2048;
constexpr uint32_t kFirstKeySnListSize = 210;
constexpr uint32_t kCertGrantListSize = 512;
constexpr uint32_t kLabelSize = 260;
constexpr uint32_t kDsnSize = 64;
constexpr uint32_t kContainerNameSize = 64;
constexpr uint32_t kSystemDirSize = 261;
constexpr uint32_t kInstallPathSize = 100;
constexpr uint32_t kCspNameSize = 1024;
constexpr uint32_t kCspKeyPathSize = 520;
constexpr uint32_t kProductCodeDigits = 5;

constexpr uint32_t kCspNameResource = 180;
constexpr const char* kCspKeyPrefix = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr const char* kSoPinSetting = "InitKeySoPin";
constexpr const char16_t* kMessageCaption = u"Tarvel";

// Each entry starts with a backslash because Tarvel appends it directly to the system directory
// path.
constexpr const char* kInstallationFiles[] = {
    "\\WUC00001.dll",          "\\WUCSP00001.dll",        "\\WUR00001.dll",          "\\WUA00001.dll",
    "\\scardsvr.exe",          "\\drivers\\zkeyenum.sys", "\\drivers\\zkeyifd.sys", "\\drivers\\zkeyusb.sys",
};

// Results of tarvel, CheckKeyWorkStatus and initKey.
constexpr int32_t kNotInstalled = -1;
constexpr int32_t kKeyPresent = 1;
// Zero means failure for Tarvel and CheckKeyWorkStatus but success for InitKey (kInitDone), so the
// results of these methods cannot be tested the same way.
constexpr int32_t kNoKey = 0;
constexpr int32_t kInitDone = 0;
constexpr int32_t kInitFailed = 1;

// A text of the library's two-call form (size, then fill) into a cleared
// buffer of `size` bytes; the status of the size probe is not examined.
ZSTATUS ReadKeyText(PFN_ZSReadText CTokenApi::*entry, ZHANDLE handle, char* buffer, uint32_t size,
                    std::string& text) {
  ZSTATUS status = ReadSizeThenFill(
      [&](char* out, uint32_t* length) { return CallEntry(entry, handle, out, length); }, buffer, size,
      ProbeStatus::kIgnored);
  // strnlen keeps the copy inside the buffer even when the library fills all of it without a NUL.
  // On a failing status the caller's text stays as it was.
  if (status == 0) text.assign(buffer, strnlen(buffer, size));
  return status;
}

// The product code wanted by GetFirstKeySN and CertGrant: the first five
// characters of the CSP name argument read as a decimal number.
uint32_t WantedProductCode(const char* cspName) {
  // One byte more than the digits copied, and cleared: strncpy adds no NUL when the name has five
  // or more characters. "12345 CSP" gives 12345, "12ab" gives 12, and a null name or one without
  // leading digits gives 0, which is then compared like any other code.
  char digits[kProductCodeDigits + 1] = {};
  if (cspName != nullptr) std::strncpy(digits, cspName, kProductCodeDigits);
  return static_cast<uint32_t>(std::strtol(digits, nullptr, 10));
}

// Reads a value of one key through a (handle, value) entry point.
NumberOutcome ReadKeyValue(int32_t keyIndex, PFN_ZSGetValue CTokenApi::*entry) {
  // Starts at 0 so that a defined number is passed on even when the key cannot be opened and the
  // entry point is never called.
  uint32_t value = 0;
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) { return CallEntry(entry, key.handle(), &value); });
  return NumberOutcome::FromStatus(status, static_cast<int32_t>(value));
}

void ShowInitKeyMessage(const char16_t* text) { platform::ShowMessage(text, kMessageCaption); }

// The SO PIN of initKey from the settings, wiped when it goes.
class ConfiguredSoPin {
 public:
  ConfiguredSoPin() { found_ = platform::ReadSettingText(kSoPinSetting, pin_); }
  // Not copyable, so no second object holds a PIN text of its own.
  ConfiguredSoPin(const ConfiguredSoPin&) = delete;
  ConfiguredSoPin& operator=(const ConfiguredSoPin&) = delete;
  ~ConfiguredSoPin() {
    // The capacity is wiped rather than the size, which also covers bytes beyond the current text.
    // The wipe has to come before clear(), after which the string no longer counts those
    // characters as its content.
    platform::WipeMemory(pin_.data(), pin_.capacity());
    pin_.clear();
  }
  bool found() const { return found_; }
  const char* get() const { return pin_.c_str(); }

 private:
  std::string pin_;
  bool found_ = false;
};

// Deletes every container of the open key, always the first one, count times.
int32_t DeleteAllContainers(ZHANDLE handle, uint32_t count) {
  // Both entry points are checked before the first deletion, so a library that lacks one of them
  // fails here with the key's containers untouched.
  if (!HasEntryPoints(&CTokenApi::ZSGetContainerName, &CTokenApi::ZSDelContainer)) {
    ShowInitKeyMessage(u"删除证书操作失败！！");
    return kInitFailed;
  }
  // Index 0 is asked for in every round, so the loop relies on the remaining containers moving
  // down after a deletion. With a count of 3, three rounds each look up and delete whichever
  // container is first at that moment.
  for (uint32_t i = 0; i < count; ++i) {
    char name[kContainerNameSize];
    ZSTATUS status = ReadSizeThenFill(
        [&](char* out, uint32_t* length) {
          uint32_t unused = 0;
          return CallEntry(&CTokenApi::ZSGetContainerName, handle, 0u, out, length, &unused);
        },
        name, sizeof(name), ProbeStatus::kIgnored);
    // Guarantees a terminated name for the deletion even if the fill used all 64 bytes.
    name[sizeof(name) - 1] = '\0';
    if (status == 0) status = CallEntry(&CTokenApi::ZSDelContainer, handle, name);
    // The first failure ends the loop. Containers deleted in earlier rounds stay deleted, so a
    // failed result can leave the key partly emptied.
    if (status != 0) {
      ShowInitKeyMessage(u"删除证书操作失败！！");
      return kInitFailed;
    }
  }
  return kInitDone;
}

}  // namespace

NumberOutcome GetDeviceCount() {
  char list[kDeviceCountListSize];
  // A listing failure becomes the plain number 0 and its status is dropped, while a failure during
  // the walk below is passed on as a status.
  if (ReadReaderList(list, sizeof(list), nullptr, ProbeStatus::kChecked) != 0) return NumberOutcome::Failure(0);
  int32_t present = 0;
  ZSTATUS status = ForEachPresentKey(list, sizeof(list), [&](const char*) {
    ++present;
    return true;
  });
  return NumberOutcome::FromStatus(status, present);
}

TextOutcome GetKeySN(FrontEnd frontEnd) {
  const bool plugin = frontEnd == FrontEnd::kPlugin;
  char list[kKeySnListSize];
  uint32_t readerCount = 0;
  ZSTATUS status = ReadReaderList(list, sizeof(list), &readerCount, ProbeStatus::kIgnored);
  if (status != 0) return plugin ? TextOutcome::Status(status) : TextOutcome::None();
  // The count is tested as a signed number, so a value with the top bit set is treated like no
  // readers at all.
  if (static_cast<int32_t>(readerCount) <= 0) return plugin ? TextOutcome::Text("") : TextOutcome::None();

  // As many serials as the 200-byte list holds, each followed by ";".
  char serials[kSerialListSize] = {};
  size_t used = 0;
  ZSTATUS lastKeyStatus = 0;  // serial read of the last present key
  status = ForEachPresentKey(list, sizeof(list), [&](const char* reader) {
    // Reset for each present key, so only the last one counts: a failed read on the first key is
    // forgotten once a second key is reached, and a last key whose reader cannot be opened leaves
    // 0.
    lastKeyStatus = 0;
    KeySession session;
    if (session.OpenReader(reader) != 0) return true;
    SerialText text;
    lastKeyStatus = ReadSerialText(session.handle(), text);
    // A serial is added only while there is room for its full text size and one more byte. One
    // that does not fit is left out without an error, and the walk goes on.
    if (lastKeyStatus == 0 && used + kSerialTextSize + 1 <= sizeof(serials)) {
      std::memcpy(serials + used, text, 2 * kSerialBytes);
      used += 2 * kSerialBytes;
      serials[used++] = ';';
    }
    return true;
  });
  if (status != 0) return plugin ? TextOutcome::Status(status) : TextOutcome::None();
  // For the plug-in a failed read on the last key replaces the serials already gathered; the
  // ActiveX form returns those serials regardless.
  if (plugin && lastKeyStatus != 0) return TextOutcome::Status(lastKeyStatus);
  // The test matters because used is unsigned: taking 1 from 0 would wrap to a huge length. For
  // two keys "A1;B2;" becomes "A1;B2".
  if (used > 0) --used;  // the final ";"
  return TextOutcome::Text(std::string(serials, used));
}

NumberOutcome CheckKeyWorkStatus() {
  char reader[kReaderNameSize] = {};
  // Whatever makes the lookup of the first key's reader fail, the answer is the same kNoKey; the
  // status itself is not passed on.
  if (GetReaderName(0, reader) == 0) return NumberOutcome::Success(kKeyPresent);
  return NumberOutcome::Failure(kNoKey);
}

// Checks run from the system outwards: system directory, installed files, CSP registration, and
// last the key itself. A failing directory lookup returns the Windows error code, a failing
// installation check -1, and otherwise the result is 1 or 0 from CheckKeyWorkStatus.
NumberOutcome Tarvel() {
  char systemDir[kSystemDirSize] = {};
  if (platform::GetSystemDirectoryPath(systemDir, sizeof(systemDir)) == 0)
    return NumberOutcome::Failure(static_cast<int32_t>(platform::LastError()));

  for (const char* file : kInstallationFiles) {
    char path[kInstallPathSize];
    // snprintf returns the length the full path would have, which is how a cut path is noticed.
    // The longest entry has 21 characters, so a system directory of up to 78 characters fits the
    // 100 bytes with the NUL.
    int length = std::snprintf(path, sizeof(path), "%s%s", systemDir, file);
    // A path that does not fit its buffer cannot be checked: not installed.
    if (length < 0 || static_cast<uint32_t>(length) >= sizeof(path) || !platform::FileExists(path))
      return NumberOutcome::Failure(kNotInstalled);
  }

  char cspName[kCspNameSize] = {};
  if (platform::LoadOwnString(kCspNameResource, cspName, sizeof(cspName)) == 0)
    return NumberOutcome::Failure(kNotInstalled);
  char keyPath[kCspKeyPathSize];
  // The CSP name buffer is larger than the path buffer, so a long name can overrun the path; the
  // returned length shows this and the result is then kNotInstalled.
  int length = std::snprintf(keyPath, sizeof(keyPath), "%s%s", kCspKeyPrefix, cspName);
  if (length < 0 || static_cast<uint32_t>(length) >= sizeof(keyPath) || !platform::LocalMachineKeyOpens(keyPath))
    return NumberOutcome::Failure(kNotInstalled);

  return CheckKeyWorkStatus();
}

// Deletes the containers of the first present key after verifying the configured SO PIN. Each
// failure shows its own message box and returns kInitFailed, so the caller is blocked or
// interrupted by user interface from within this call.
NumberOutcome InitKey() {
  char list[kInitKeyListSize] = {};
  uint32_t length = 0;
  uint32_t count = 0;
  // The call without a buffer asks for the size only. A list larger than the local buffer is
  // refused here, before the second call writes into it.
  if (CallEntry(&CTokenApi::ZSListReaders, nullptr, &length, &count) != 0 || length > sizeof(list)) {
    ShowInitKeyMessage(u"获取读写器长度失败！！");
    return NumberOutcome::Failure(kInitFailed);
  }
  if (CallEntry(&CTokenApi::ZSListReaders, list, &length, &count) != 0) {
    ShowInitKeyMessage(u"获取读写器名称失败！！");
    return NumberOutcome::Failure(kInitFailed);
  }

  // The name is kept as a pointer, not a copy, and is used after the walk to open the reader, so
  // list must stay alive and unchanged until then.
  const char* firstPresent = nullptr;
  uint32_t lastState = 0;
  ZSTATUS status = ForEachReaderState(list, sizeof(list), [&](const char* reader, uint32_t state) {
    lastState = state;
    if (state != kReaderStatePresent) return true;
    firstPresent = reader;
    return false;
  });
  if (status != 0) {
    ShowInitKeyMessage(u"获取读写器状态失败！！");
    return NumberOutcome::Failure(kInitFailed);
  }
  if (firstPresent == nullptr) {
    // Only the state of the last reader examined decides here. An unrecognised key followed by a
    // reader in some other non-present state therefore ends in the silent success below, with
    // nothing deleted.
    if (lastState == kReaderStateUnrecognised) {
      ShowInitKeyMessage(u"未识别key！！");
      return NumberOutcome::Failure(kInitFailed);
    }
    return NumberOutcome::Success(kInitDone);
  }

  // A missing SO PIN setting fails as a wrong PIN would, before the key is touched.
  ConfiguredSoPin soPin;
  KeySession session;
  int32_t retries = 0;
  // The order of the conditions matters: the PIN is presented only once the setting was found, the
  // entry point exists and the reader was opened. All four failures share one message.
  if (!soPin.found() || !HasEntryPoints(&CTokenApi::ZSVerifySOPin) || session.OpenReader(firstPresent) != 0 ||
      CallEntry(&CTokenApi::ZSVerifySOPin, session.handle(), soPin.get(), &retries) != 0) {
    ShowInitKeyMessage(u"pin码校验失败！！");
    return NumberOutcome::Failure(kInitFailed);
  }

  uint32_t containers = 0;
  // A key without containers counts as a failure, so running this a second time on a key it has
  // just emptied returns kInitFailed.
  if (CallEntry(&CTokenApi::ZSGetContainerNum, session.handle(), &containers) != 0 || containers == 0) {
    ShowInitKeyMessage(u"key中无证书！！");
    return NumberOutcome::Failure(kInitFailed);
  }
  int32_t result = DeleteAllContainers(session.handle(), containers);
  return result == kInitDone ? NumberOutcome::Success(kInitDone) : NumberOutcome::Failure(result);
}

NumberOutcome InitKeyEx(int32_t) { return NumberOutcome::Failure(0); }

TextOutcome GetKeyLabel(int32_t keyIndex) {
  std::string label;
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) {
    char buffer[kLabelSize];
    // The buffer lives only inside the callback; the label is copied into the outer string, which
    // outlives the session.
    return ReadKeyText(&CTokenApi::ZSReadLabel, key.handle(), buffer, sizeof(buffer), label);
  });
  return TextOutcome::FromStatus(status, label);
}

NumberOutcome GetPCode(int32_t keyIndex) { return ReadKeyValue(keyIndex, &CTokenApi::ZSReadPCODE); }
NumberOutcome GetTotalSize(int32_t keyIndex) { return ReadKeyValue(keyIndex, &CTokenApi::ZSGetTotalSize); }
NumberOutcome GetFreeSize(int32_t keyIndex) { return ReadKeyValue(keyIndex, &CTokenApi::ZSGetFreeSize); }

TextOutcome GetKeySerial(int32_t keyIndex) {
  std::string text;
  ZSTATUS status = WithKeyAt(keyIndex, [&](KeySession& key) {
    char buffer[kDsnSize];
    ZSTATUS read = ReadKeyText(&CTokenApi::ZSReadDSN, key.handle(), buffer, sizeof(buffer), text);
    // Only a successful read of an empty DSN text falls back to the serial number. A failed read
    // is returned as it is, without trying the serial.
    if (read != 0 || !text.empty()) return read;
    SerialText serial;
    read = ReadSerialText(key.handle(), serial);
    text = serial;
    return read;
  });
  return TextOutcome::FromStatus(status, text);
}

NumberOutcome WriteKeySerial(int32_t keyIndex, const char* keySerial) {
  if (keySerial == nullptr) keySerial = "";
  const size_t length = std::strlen(keySerial);
  // ZCOMGetKeySerial reads the DSN text into kDsnSize bytes with its NUL: a
  // longer text could be written but never read back, so it is refused.
  if (length >= kDsnSize) return NumberOutcome::FailureStatus(kStatusInvalidArgument);
  // The length passed on excludes the NUL. A null argument was turned into "" above and so writes
  // a text of length 0; 63 characters is the longest text that gets this far.
  return NumberOutcome::FromStatus(WithKeyAt(keyIndex, [&](KeySession& key) {
    return CallEntry(&CTokenApi::ZSWriteDSN, key.handle(), keySerial, static_cast<uint32_t>(length));
  }));
}

NumberOutcome FormatKey(int32_t keyIndex, const char* userPin) {
  if (userPin == nullptr) userPin = "";
  return NumberOutcome::FromStatus(WithKeyAt(keyIndex, [&](KeySession& key) {
    // Both entry points must be there before the PIN is presented.
    if (!HasEntryPoints(&CTokenApi::ZSVerifyUserPin, &CTokenApi::ZSFormat)) return kStatusLibraryUnavailable;
    int32_t retries = 0;
    // Verification and formatting run on the same session, and a refused PIN returns before
    // ZSFormat is called. The retry count is received but not reported to the caller.
    ZSTATUS status = CallEntry(&CTokenApi::ZSVerifyUserPin, key.handle(), userPin, &retries);
    if (status != 0) return status;
    const uint8_t record[kFormatRecordSize] = {};
    return CallEntry(&CTokenApi::ZSFormat, key.handle(), record);
  }));
}

TextOutcome GetFirstKeySN(const char* cspName) {
  const uint32_t wanted = WantedProductCode(cspName);
  char list[kFirstKeySnListSize];
  if (ReadReaderList(list, sizeof(list), nullptr, ProbeStatus::kIgnored) != 0) return TextOutcome::None();
  // Checked ahead of the walk because a failed code read inside it merely skips the key: a missing
  // entry point would then look like "no matching key", an empty text, instead of no result.
  if (!HasEntryPoints(&CTokenApi::ZSReadPCODE)) return TextOutcome::None();

  bool matched = false;
  SerialText serial = {};
  ZSTATUS status = ForEachPresentKey(list, sizeof(list), [&](const char* reader) {
    KeySession session;
    if (session.OpenReader(reader) != 0) return true;
    uint32_t code = 0;
    if (CallEntry(&CTokenApi::ZSReadPCODE, session.handle(), &code) != 0 || code != wanted) return true;
    // Kept apart from the serial because the walk stops at the first key with the wanted code even
    // when its serial cannot be read; later keys with the same code are not tried.
    matched = true;
    ReadSerialText(session.handle(), serial);  // a failed read leaves the empty text
    return false;
  });
  if (status != 0) return TextOutcome::None();
  return TextOutcome::Text(matched ? serial : "");
}

// Deletes all listed containers on every present key that accepts the PIN and has the wanted
// product code. This goes beyond the first match, unlike GetFirstKeySN, and the result is a status
// only.
NumberOutcome CertGrant(const char* cspName, const char* userPin) {
  const uint32_t wanted = WantedProductCode(cspName);
  if (userPin == nullptr) userPin = "";
  if (!HasEntryPoints(&CTokenApi::ZSListReaders, &CTokenApi::ZSGetDevState, &CTokenApi::ZSVerifyUserPin,
                      &CTokenApi::ZSReadPCODE, &CTokenApi::ZSListContainers, &CTokenApi::ZSDelContainer))
    return NumberOutcome::FailureStatus(kStatusLibraryUnavailable);

  // One call with the buffer's size; no length probe.
  char list[kCertGrantListSize] = {};
  uint32_t length = sizeof(list);
  uint32_t count = 0;
  ZSTATUS status = CallEntry(&CTokenApi::ZSListReaders, list, &length, &count);
  if (status == 0 && length > sizeof(list)) status = kStatusInvalidArgument;
  if (status != 0) return NumberOutcome::FailureStatus(status);

  // The callbacks can only say whether to go on, so a deletion failure is carried out of the walk
  // in this variable and merged at the end, where a failure of the walk itself takes precedence.
  ZSTATUS deleteStatus = 0;
  status = ForEachPresentKey(list, sizeof(list), [&](const char* reader) {
    KeySession session;
    if (session.OpenReader(reader) != 0) return true;
    // The PIN is verified before the product code is compared, as on every key.
    int32_t retries = 0;
    // A key that refuses the PIN is passed over, and the final status does not show it; the same
    // holds for a key that cannot be opened or has another product code.
    if (CallEntry(&CTokenApi::ZSVerifyUserPin, session.handle(), userPin, &retries) != 0) return true;
    uint32_t code = 0;
    if (CallEntry(&CTokenApi::ZSReadPCODE, session.handle(), &code) != 0 || code != wanted) return true;

    // Cleared because the name walk below is given the whole buffer size, not listLength: the zero
    // bytes after the last name mark where the list ends.
    char containers[kCertGrantListSize] = {};
    uint32_t listLength = sizeof(containers);
    uint32_t containerCount = 0;
    if (CallEntry(&CTokenApi::ZSListContainers, session.handle(), containers, &listLength, &containerCount) != 0)
      return true;
    // Unlike a failed listing, which moves on to the next key, a list reported as larger than the
    // buffer ends the whole walk with an error.
    if (listLength > sizeof(containers)) {
      deleteStatus = kStatusInvalidArgument;
      return false;
    }
    ForEachListedName(containers, sizeof(containers), [&](const char* container) {
      deleteStatus = CallEntry(&CTokenApi::ZSDelContainer, session.handle(), container);
      return deleteStatus == 0;
    });
    // A failed deletion stops the container walk and, through this result, the walk over the keys.
    // Whatever was deleted before it, on this key or earlier ones, stays deleted.
    return deleteStatus == 0;
  });
  if (status == 0) status = deleteStatus;
  return NumberOutcome::FromStatus(status);
}

}  // namespace ops
