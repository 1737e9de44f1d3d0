// The GM/T 0016 status codes (SAR_*) the simulated SKF library answers with.
#pragma once

#include "store/key_rules.h"
#include "token/skf_api.h"

namespace sim::skf {

// kSarOk and kSarPinIncorrect: token/skf_api.h.

constexpr SKFSTATUS kSarFail = 0x0A000001u;  // also: the store cannot be locked, read or written
constexpr SKFSTATUS kSarNotSupported = 0x0A000003u;
constexpr SKFSTATUS kSarInvalidHandle = 0x0A000005u;
constexpr SKFSTATUS kSarInvalidParam = 0x0A000006u;
constexpr SKFSTATUS kSarNameLength = 0x0A000009u;
constexpr SKFSTATUS kSarInDataLength = 0x0A000010u;  // a write past the file's size, a size out of range
constexpr SKFSTATUS kSarBufferTooSmall = 0x0A000020u;
constexpr SKFSTATUS kSarDeviceRemoved = 0x0A000023u;
constexpr SKFSTATUS kSarPinLocked = 0x0A000025u;     // also the wrong PIN that takes the last try
constexpr SKFSTATUS kSarPinLengthRange = 0x0A000027u;
constexpr SKFSTATUS kSarUserTypeInvalid = 0x0A00002Au;
constexpr SKFSTATUS kSarApplicationExists = 0x0A00002Cu;
constexpr SKFSTATUS kSarUserNotLoggedIn = 0x0A00002Du;  // access rights deny it
constexpr SKFSTATUS kSarApplicationNotExists = 0x0A00002Eu;
constexpr SKFSTATUS kSarFileAlreadyExists = 0x0A00002Fu;
constexpr SKFSTATUS kSarNoRoom = 0x0A000030u;
constexpr SKFSTATUS kSarFileNotExists = 0x0A000031u;

// GM/T 0016 values.
constexpr uint32_t kAdminPinType = 0;
constexpr uint32_t kUserPinType = 1;
constexpr uint32_t kAdminAccount = 0x01;
constexpr uint32_t kUserAccount = 0x10;
constexpr uint32_t kAnyoneAccount = 0xFF;
constexpr uint32_t kDevicePresent = 1;
constexpr uint32_t kDeviceAbsent = 0;

// The simulated key's SKF limits: store/key_rules.h.

}  // namespace sim::skf
