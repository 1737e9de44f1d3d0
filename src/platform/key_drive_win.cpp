// Drive devices over Win32 device I/O.
#include "platform/key_drive.h"

#include <windows.h>

namespace platform {
namespace {

// IOCTL_SCSI_PASS_THROUGH_DIRECT: device type IOCTL_SCSI_BASE (4), function
// 0x405, METHOD_BUFFERED, read and write access.
constexpr DWORD kScsiPassThroughDirect = 0x4D014;

// DriveDevice is only a typed name for the Win32 handle: nothing is allocated for it, and the
// pointer must not be dereferenced.
HANDLE Handle(DriveDevice* drive) { return reinterpret_cast<HANDLE>(drive); }

// Callers take 0 as success, so a failed call that left no error code must still yield a nonzero
// value.
uint32_t FailureStatus() {
  DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

}  // namespace

uint32_t OpenDriveDevice(char letter, DriveDevice*& drive) {
  drive = nullptr;
  const char path[] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailureStatus();
  drive = reinterpret_cast<DriveDevice*>(handle);
  return 0;
}

uint32_t SendScsiPassThrough(DriveDevice* drive, uint8_t (&request)[kScsiRequestSize]) {
  DWORD returned = 0;
  // One buffer serves as input and output, so the answer overwrites the request. Success here
  // means only that the request was carried out; the device's own SCSI status and sense data are
  // in the record.
  if (!DeviceIoControl(Handle(drive), kScsiPassThroughDirect, request, kScsiRequestSize, request, kScsiRequestSize,
                       &returned, nullptr))
    return FailureStatus();
  return 0;
}

void CloseDriveDevice(DriveDevice* drive) {
  // The null that a failed open leaves in drive is accepted here.
  if (drive != nullptr) CloseHandle(Handle(drive));
}

}  // namespace platform
