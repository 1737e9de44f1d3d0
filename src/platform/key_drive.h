// Raw access to a drive device, through which the key's mass-storage
// interface takes SCSI pass-through requests. The product implements it over
// Win32 (key_drive_win.cpp); the native unit tests link a fake
// (tests/unit/fake_key_drive.cpp).
//
// The seam only carries requests: the caller lays out the request record
// (the SCSI_PASS_THROUGH_DIRECT record with its data buffer address, CDB and
// sense area) and reads the answer fields back from it.
#pragma once

#include <cstdint>

namespace platform {

struct DriveDevice;  // an open drive; each implementation defines it

// The request record: the 56-byte SCSI_PASS_THROUGH_DIRECT record and its
// sense area, in one buffer that carries the request in and the answer out.
constexpr uint32_t kScsiRequestSize = 96;

// Opens "\\.\<letter>:" for reading and writing, shared for both, if the
// device exists. Returns 0 or the Windows error code; on failure drive is null.
uint32_t OpenDriveDevice(char letter, DriveDevice*& drive);

// Sends one IOCTL_SCSI_PASS_THROUGH_DIRECT request; the record is updated
// in place with the answer. Returns 0 or the Windows error code.
uint32_t SendScsiPassThrough(DriveDevice* drive, uint8_t (&request)[kScsiRequestSize]);

void CloseDriveDevice(DriveDevice* drive);

}  // namespace platform
