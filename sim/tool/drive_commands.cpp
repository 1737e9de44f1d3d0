// tarvel-sim drive install|remove and clock: the simulated key's drive (a
// kernel driver service of Wine, loaded by winedevice.exe) and the key's clock.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "store/drive_names.h"
#include "store/key_clock.h"
#include "store/key_rules.h"
#include "store/text.h"
#include "tool/commands.h"

namespace sim {
namespace {

constexpr DWORD kServiceWaitMs = 15000;
constexpr DWORD kPollMs = 20;

std::wstring ToolDirectory() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L".";
  std::wstring text(path, length);
  return text.substr(0, text.find_last_of(L"\\/"));
}

std::optional<char> LetterOption(const CommandLine& line) {
  const std::wstring* text = line.Value(L"--letter");
  if (text == nullptr) return 'K';
  if (text->size() != 1 && !(text->size() == 2 && (*text)[1] == L':')) return std::nullopt;
  wchar_t letter = (*text)[0];
  if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
  if (letter < L'D' || letter > L'Y') return std::nullopt;
  return static_cast<char>(letter);
}

bool DriveOpens(char letter) {
  const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', 0};
  HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

// Whether the letter is free for a drive of ours: no DOS device, or ours.
bool LetterFree(char letter) {
  const wchar_t name[] = {static_cast<wchar_t>(letter), L':', 0};
  wchar_t target[512] = {};
  if (QueryDosDeviceW(name, target, 512) == 0) return true;
  return std::wstring(target).find(L"TarvelSimDrive") != std::wstring::npos;
}

bool WaitForState(SC_HANDLE service, DWORD wanted) {
  ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
  SERVICE_STATUS status{};
  while (QueryServiceStatus(service, &status)) {
    if (status.dwCurrentState == wanted) return true;
    if (GetTickCount64() > deadline) return false;
    Sleep(kPollMs);  // the service manager signals no event for a state change
  }
  return false;
}

class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

bool StopService(SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status)) return false;
  if (status.dwCurrentState == SERVICE_STOPPED) return true;
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  return WaitForState(service, SERVICE_STOPPED);
}

// Starts the service and waits until it runs. Right after a stop, the
// driver's host process may still be going away and refuse the start; it is
// asked again until the wait's end.
bool StartDriveService(SC_HANDLE service) {
  ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
  while (!StartServiceW(service, 0, nullptr)) {
    if (GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) break;
    if (GetTickCount64() > deadline) return false;
    Sleep(kPollMs);  // the service manager signals no event for a state change
  }
  return WaitForState(service, SERVICE_RUNNING);
}

bool WriteParameters(const std::wstring& storeFolder, const std::wstring& libraryPath) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDriveParametersKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  auto put = [&](const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  };
  bool ok = put(L"StoreFolder", storeFolder) && put(L"Helper", libraryPath);
  RegCloseKey(key);
  return ok;
}

// (Re)starts the driver service so that it makes the devices of the store's
// drives, and waits until each of them opens.
int StartDrives(Store& store, const std::string& letters) {
  const std::wstring directory = ToolDirectory();
  if (!WriteParameters(store.directory(), directory + L"\\" + kDriveLibraryFile))
    return Fail(kExitFailed, "the drive's settings cannot be written");
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (manager.get() == nullptr) return Fail(kExitFailed, "the service manager cannot be opened");
  const std::wstring image = L"\\??\\" + directory + L"\\" + kDriveDriverFile;
  SC_HANDLE opened = OpenServiceW(manager.get(), kDriveServiceName, SERVICE_ALL_ACCESS);
  if (opened == nullptr)
    opened = CreateServiceW(manager.get(), kDriveServiceName, L"Tarvel simulated key drive", SERVICE_ALL_ACCESS,
                            SERVICE_KERNEL_DRIVER, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, image.c_str(), nullptr,
                            nullptr, nullptr, nullptr, nullptr);
  else
    ChangeServiceConfigW(opened, SERVICE_KERNEL_DRIVER, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, image.c_str(),
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ServiceHandle service(opened);
  if (service.get() == nullptr) return Fail(kExitFailed, "the drive's service cannot be made");
  if (!StopService(service.get())) return Fail(kExitFailed, "the drive's service does not stop");
  if (letters.empty()) return kExitOk;
  if (!StartDriveService(service.get()))
    return Fail(kExitFailed, "the drive's service does not start (error " + std::to_string(GetLastError()) + ")");
  ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
  for (char letter : letters) {
    while (!DriveOpens(letter)) {
      if (GetTickCount64() > deadline) return Fail(kExitFailed, std::string("drive ") + letter + ": does not open");
      Sleep(kPollMs);
    }
  }
  return kExitOk;
}

std::string DriveLetters(const StoreDocument& doc) {
  std::string letters;
  for (const Drive& drive : doc.drives) letters.push_back(drive.letter);
  return letters;
}

}  // namespace

int CommandDriveInstall(Store& store, const CommandLine& line) {
  std::optional<char> letter = LetterOption(line);
  if (!letter) return Fail(kExitUsage, "--letter needs one drive letter D to Y");
  std::string reader;
  if (const std::wstring* name = line.Value(L"--reader")) {
    std::optional<std::string> narrow = NarrowName(*name, kMaxReaderName);
    if (!narrow) return Fail(kExitUsage, "a reader name is 1 to 63 bytes of ANSI text");
    reader = *narrow;
  }
  if (!LetterFree(*letter)) return Fail(kExitFailed, std::string("drive letter ") + *letter + ": is taken");
  std::string letters;
  {
    StoreAccess access(store);
    if (!access.ok()) return StoreFailure(access.result());
    std::vector<Drive>& drives = access.doc().drives;
    bool replaced = false;
    for (Drive& drive : drives)
      if (drive.letter == *letter) {
        drive.reader = reader;
        replaced = true;
      }
    if (!replaced) drives.push_back({*letter, reader});
    letters = DriveLetters(access.doc());
    int saved = SaveChanges(access);
    if (saved != kExitOk) return saved;
  }
  return StartDrives(store, letters);
}

int CommandDriveRemove(Store& store, const CommandLine& line) {
  std::optional<char> letter;
  if (line.Value(L"--letter") != nullptr) {
    letter = LetterOption(line);
    if (!letter) return Fail(kExitUsage, "--letter needs one drive letter D to Y");
  }
  std::string letters;
  {
    StoreAccess access(store);
    if (!access.ok()) return StoreFailure(access.result());
    std::vector<Drive>& drives = access.doc().drives;
    std::vector<Drive> kept;
    for (const Drive& drive : drives)
      if (letter && drive.letter != *letter) kept.push_back(drive);
    drives = kept;
    letters = DriveLetters(access.doc());
    int saved = SaveChanges(access);
    if (saved != kExitOk) return saved;
  }
  if (!letters.empty()) return StartDrives(store, letters);
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (manager.get() == nullptr) return Fail(kExitFailed, "the service manager cannot be opened");
  ServiceHandle service(OpenServiceW(manager.get(), kDriveServiceName, SERVICE_ALL_ACCESS));
  if (service.get() == nullptr) return kExitOk;  // nothing installed
  if (!StopService(service.get())) return Fail(kExitFailed, "the drive's service does not stop");
  DeleteService(service.get());
  return kExitOk;
}

int CommandClock(Store& store, const CommandLine& line) {
  if (line.positional.empty() || line.positional.size() > 2)
    return Fail(kExitUsage, "usage: tarvel-sim clock READER [\"YYYY-MM-DD hh:mm:ss\"] [--hold|--run]");
  if (line.Has(L"--hold") && line.Has(L"--run")) return Fail(kExitUsage, "--hold and --run exclude each other");
  std::optional<int64_t> seconds;
  if (line.positional.size() == 2) {
    seconds = ParseClockText(Utf8FromWide(line.positional[1]));
    if (!seconds) return Fail(kExitUsage, "a time is \"YYYY-MM-DD hh:mm:ss\" from 1970 on");
  }
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Reader* reader = access.doc().FindReader(Utf8FromWide(line.positional[0]));
  if (reader == nullptr || !reader->key)
    return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  Key& key = *reader->key;
  const bool change = seconds || line.Has(L"--hold") || line.Has(L"--run");
  if (change) {
    const ClockTime now = KeyClockNow(key);
    const int64_t at =
        seconds ? *seconds : SecondsOfTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
    if (line.Has(L"--hold")) key.clockHeld = true;
    if (line.Has(L"--run")) key.clockHeld = false;
    SetKeyClockSeconds(key, at);
    int saved = SaveChanges(access);
    if (saved != kExitOk) return saved;
  }
  std::printf("%s\n", FormatClockTime(KeyClockNow(key)).c_str());
  return kExitOk;
}

}  // namespace sim
