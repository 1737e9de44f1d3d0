// A fake SKF library for the native unit tests, over the readers of the fake
// vendor library (fake_key_table.h): the SKF device of a present key is named
// after its reader, and holds the applications and files kept here.
//
// Use:
//   class MyTest : public SkfLibraryTest {};   // fake vendor and SKF libraries installed
//   FakeReader& reader = keys.AddReader("Reader 0");
//   skf.AddApplication("Reader 0", "app");     // admin PIN kFakeSkfAdminPin, user PIN kFakeSkfUserPin
//   ... run an operation ...
//   keys.Trace() lists the SKF calls with the vendor library's: "SKF_EnumDev",
//   "SKF_ConnectDev(Reader 0)", "SKF_WriteFile(Reader 0)", ...
//   keys.Fail("SKF_WriteFile", 0x0A000008) fails the next call as for the vendor library.
// - skf.RemoveExport(name) before the operation makes a partial library;
//   machine.libraries.erase(platform::kSkfLibraryPath) a missing one.
// - Handles: devices and applications opened and not closed are counted by
//   OpenHandles(); a call on an unknown handle gives kSarInvalidHandle.
// - PINs are never traced; a wrong admin PIN costs a try (0 tries: locked).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_key_table.h"
#include "token/skf_api.h"

constexpr SKFSTATUS kSarInvalidHandle = 0x0A000005u;
constexpr SKFSTATUS kSarInvalidParam = 0x0A000006u;
constexpr SKFSTATUS kSarBufferTooSmall = 0x0A000020u;
constexpr SKFSTATUS kSarPinLocked = 0x0A000025u;
constexpr SKFSTATUS kSarIndataLen = 0x0A000010u;
constexpr SKFSTATUS kSarFileExists = 0x0A00002Fu;
constexpr SKFSTATUS kSarAppNotExists = 0x0A00002Eu;
constexpr SKFSTATUS kSarAppExists = 0x0A00002Cu;
constexpr SKFSTATUS kSarDeviceRemoved = 0x0A000023u;
constexpr SKFSTATUS kSarNotLoggedIn = 0x0A00002Du;

constexpr const char* kFakeSkfAdminPin = "135790";
constexpr const char* kFakeSkfUserPin = "246802";

struct FakeSkfFile {
  std::string name;
  std::string data;  // its size is the file's size
  uint32_t readRights = 0;
  uint32_t writeRights = 0;
};

struct FakeSkfApplication {
  std::string name;
  std::string adminPin;
  std::string userPin;
  uint32_t adminRetries = 0;
  uint32_t userRetries = 0;
  int adminTriesLeft = 6;
  bool adminVerified = false;
  std::vector<FakeSkfFile> files;
  FakeSkfFile* FindFile(const std::string& file);
};

class FakeSkfLibrary {
 public:
  static FakeSkfLibrary& Get();
  void Reset();
  void Install();  // at platform::kSkfLibraryPath
  void RemoveExport(const std::string& name) { library_.exports.erase(name); }

  FakeSkfApplication& AddApplication(const std::string& reader, const std::string& name);
  std::vector<FakeSkfApplication>& ApplicationsOf(const std::string& reader) { return devices_[reader]; }
  // Devices the library leaves out of its list, as if their keys had left.
  std::set<std::string> unlisted;
  int OpenHandles() const { return static_cast<int>(deviceHandles_.size() + applicationHandles_.size()); }

  // --- used by the entry points ---
  std::string* DeviceOf(SKFHANDLE handle);
  FakeSkfApplication* ApplicationOf(SKFHANDLE handle, std::string* reader);
  SKFHANDLE OpenDevice(const std::string& reader);
  SKFHANDLE OpenApplication(const std::string& reader, const std::string& name);
  bool CloseDevice(SKFHANDLE handle) { return deviceHandles_.erase(reinterpret_cast<uintptr_t>(handle)) == 1; }
  bool CloseApplication(SKFHANDLE handle) {
    return applicationHandles_.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
  }

 private:
  FakeLibrary library_;
  std::map<std::string, std::vector<FakeSkfApplication>> devices_;  // reader -> applications
  std::map<uintptr_t, std::string> deviceHandles_;
  std::map<uintptr_t, std::pair<std::string, std::string>> applicationHandles_;  // (reader, application)
  uintptr_t nextHandle_ = 0x7000;
};

class SkfLibraryTest : public KeyTableTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  FakeSkfLibrary& skf = FakeSkfLibrary::Get();
};
