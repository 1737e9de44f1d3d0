// The simulated drive's commands and the names its requests have in the
// call log and in tarvel-sim fail.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

constexpr uint8_t kDriveCommandClass = 0xFF;  // the CDB's first byte
constexpr uint8_t kDriveIdentify = 0x05;
constexpr uint8_t kDriveSend = 0x02;
constexpr uint8_t kDriveReceive = 0x03;

constexpr const char* kDriveIdentifyEntry = "DriveIdentify";
constexpr const char* kDriveSendEntry = "DriveSend";
constexpr const char* kDriveReceiveEntry = "DriveReceive";

inline bool IsDriveEntryName(std::string_view name) {
  return name == kDriveIdentifyEntry || name == kDriveSendEntry || name == kDriveReceiveEntry;
}

// The service of the drive's kernel driver, and its files beside tarvel-sim.exe.
constexpr const wchar_t* kDriveServiceName = L"TarvelSimDrive";
constexpr const wchar_t* kDriveDriverFile = L"TarvelSimDrive.sys";
constexpr const wchar_t* kDriveLibraryFile = L"TarvelSimDrive.dll";
constexpr const wchar_t* kDriveParametersKey = L"SYSTEM\\CurrentControlSet\\Services\\TarvelSimDrive\\Parameters";

}  // namespace sim
