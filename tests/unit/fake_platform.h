// A scriptable stand-in for the operating system, for the native unit tests.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeLibrary {
  std::map<std::string, void*> exports;
};

struct FakePlatform {
  std::string ownModulePath = "C:\\Program Files\\Tarvel\\Tarvel.dll";  // "" makes the lookup fail
  std::string systemDirectory = "C:\\windows\\system32";                // "" makes the lookup fail
  std::string hostExecutablePath = "C:\\Program Files\\Browser\\browser.exe";  // "" makes the query fail
  uint32_t lastError = 0;
  std::map<uint32_t, std::string> strings = {{65531, "WUA41307.dll"},
                                             {180, "Morvane Cryptographic Service Provider 41307"},
                                             {181, "DEZIZIRODozovuRAR 1.0.3"}};
  std::set<std::string> files;
  // Files that platform::ReadWholeFile reads: path -> contents.
  std::map<std::string, std::string> fileContents;
  std::set<std::string> localMachineKeys;
  std::map<std::string, std::string> settingTexts;
  std::map<std::string, uint32_t> settingNumbers;
  // Library path -> library. Loading a path not listed fails.
  std::map<std::string, FakeLibrary*> libraries;
  // A 32-bit process on 64-bit Windows (platform/skf_loader.h).
  bool wow64Host = false;

  // The PIN dialog: the PIN it is confirmed with, or cancelled when unset.
  bool pinDialogConfirms = false;
  std::string pinDialogPin;

  // What happened.
  std::vector<std::string> loadAttempts;
  int freeCount = 0;
  std::vector<std::u16string> messages;
  int pinDialogsShown = 0;

  static FakePlatform& Get();
  void Reset();
};
