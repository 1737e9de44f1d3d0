// The SKF library (GM/T 0016 smart-token interface) "SKFAPI58214.dll": our
// declarations of the entry points the system binds, the process-wide table
// `CSkfApi`, and the routines the SKF operations share. The library is loaded
// by each SKF operation and unloaded at its end; one process-wide lock keeps
// the operations of different threads from overlapping (one could otherwise
// unload the library while another uses it). Shared by the product and by the
// simulated library, which exports these names.
#pragma once

#include <cstdint>

#include "token/zs_api.h"

using SKFSTATUS = uint32_t;  // SAR code: 0 is success, anything else passed on unchanged
using SKFHANDLE = void*;     // device and application handles, opaque and pointer-sized

// The record SKF_Format takes: natural alignment, each count in a
// pointer-sized slot whose upper half is zero.
struct SkfFormatParams {
  const char* applicationName;
  const char* adminPin;
  uintptr_t adminRetryCount;
  const char* userPin;
  uintptr_t userRetryCount;
};
static_assert(sizeof(SkfFormatParams) == 5 * sizeof(void*), "five pointer-sized fields");

using PFN_SKF_EnumDev = SKFSTATUS (*)(int32_t presentOnly, char* list, uint32_t* size);
using PFN_SKF_ConnectDev = SKFSTATUS (*)(const char* name, SKFHANDLE* device);
using PFN_SKF_DisConnectDev = SKFSTATUS (*)(SKFHANDLE device);
using PFN_SKF_GetDevState = SKFSTATUS (*)(const char* name, uint32_t* state);
using PFN_SKF_VerifyPIN = SKFSTATUS (*)(SKFHANDLE application, uint32_t pinType, const char* pin, uint32_t* retries);
using PFN_SKF_CreateApplication = SKFSTATUS (*)(SKFHANDLE device, const char* name, const char* adminPin,
                                                uint32_t adminRetries, const char* userPin, uint32_t userRetries,
                                                uint32_t createFileRights, SKFHANDLE* application);
using PFN_SKF_EnumApplication = SKFSTATUS (*)(SKFHANDLE device, char* list, uint32_t* size);
using PFN_SKF_OpenApplication = SKFSTATUS (*)(SKFHANDLE device, const char* name, SKFHANDLE* application);
using PFN_SKF_CloseApplication = SKFSTATUS (*)(SKFHANDLE application);
using PFN_SKF_EnumFiles = SKFSTATUS (*)(SKFHANDLE application, char* list, uint32_t* size);
using PFN_SKF_CreateFile = SKFSTATUS (*)(SKFHANDLE application, const char* name, uint32_t fileSize,
                                         uint32_t readRights, uint32_t writeRights);
using PFN_SKF_WriteFile = SKFSTATUS (*)(SKFHANDLE application, const char* name, uint32_t offset,
                                        const uint8_t* data, uint32_t size);
using PFN_SKF_ReadFile = SKFSTATUS (*)(SKFHANDLE application, const char* name, uint32_t offset, uint32_t size,
                                       uint8_t* out, uint32_t* outLength);
using PFN_SKF_Erase = SKFSTATUS (*)(SKFHANDLE device);
using PFN_SKF_Format = SKFSTATUS (*)(SKFHANDLE device, const SkfFormatParams* params);

// The 15 slots in resolution order: X(export name, function type).
#define SKF_ENTRY_POINTS(X)                              \
  X(SKF_EnumDev, PFN_SKF_EnumDev)                        \
  X(SKF_ConnectDev, PFN_SKF_ConnectDev)                  \
  X(SKF_DisConnectDev, PFN_SKF_DisConnectDev)            \
  X(SKF_GetDevState, PFN_SKF_GetDevState)                \
  X(SKF_VerifyPIN, PFN_SKF_VerifyPIN)                    \
  X(SKF_CreateApplication, PFN_SKF_CreateApplication)    \
  X(SKF_EnumApplication, PFN_SKF_EnumApplication)        \
  X(SKF_OpenApplication, PFN_SKF_OpenApplication)        \
  X(SKF_CloseApplication, PFN_SKF_CloseApplication)      \
  X(SKF_EnumFiles, PFN_SKF_EnumFiles)                    \
  X(SKF_CreateFile, PFN_SKF_CreateFile)                  \
  X(SKF_WriteFile, PFN_SKF_WriteFile)                    \
  X(SKF_ReadFile, PFN_SKF_ReadFile)                      \
  X(SKF_Erase, PFN_SKF_Erase)                            \
  X(SKF_Format, PFN_SKF_Format)

constexpr int kSkfEntryPointCount = 15;

// SAR codes the system relies on.
constexpr SKFSTATUS kSarOk = 0;
constexpr SKFSTATUS kSarPinIncorrect = 0x0A000024u;  // also the answer when no PIN is configured

// GM/T 0016 values the operations pass.
constexpr uint32_t kSkfAdminPinType = 0;
constexpr uint32_t kSkfAnyoneRight = 0xFF;
constexpr uint32_t kSkfNameListSize = 64;   // device and application lists
constexpr uint32_t kSkfFileListSize = 1024;

struct CSkfApi {
  void* module;  // null while the library is not loaded
#define TARVEL_DECLARE_SKF_SLOT(name, type) type name;
  SKF_ENTRY_POINTS(TARVEL_DECLARE_SKF_SLOT)
#undef TARVEL_DECLARE_SKF_SLOT
};

extern const char* const kSkfEntryPointNames[kSkfEntryPointCount];

// The process-wide table; its slots are used only while the library is loaded.
CSkfApi* GetSkfApi();

// Loads the library from its fixed path and fills the table (a missing export
// leaves its slot empty). Call with the SKF lock held (SkfOperation does).
void LoadSkfLibrary();
// Whether the library is loaded with all 15 entry points: an SKF operation
// calls nothing of it otherwise.
bool SkfLibraryComplete();

// What the serial check found: whether a present key has the serial text, the
// reader that holds it (its SKF device has that name) and how many present
// keys the walk saw.
struct SkfKeyMatch {
  bool present = false;
  char reader[kReaderNameSize] = {};
  uint32_t presentKeys = 0;
};

// 1 when a present key has exactly this serial text (16 uppercase hex
// digits), else 0. Every session it opens is closed, also where a failing
// connection or serial read stops the walk.
int IsKeySerialPresent(const char* serialText, SkfKeyMatch* match = nullptr);

// Opens the SKF device of the matched key and the device's first
// application, writing the handles to the caller's variables as they are
// obtained. The device is the one the library lists under the key's reader
// name; a library whose names are its own is accepted when it lists a single
// device and the serial check saw a single key. 0, or the failing status
// (kStatusNoKeyAtIndex when the key's device is not listed).
SKFSTATUS OpenSkfApplication(const SkfKeyMatch& match, SKFHANDLE* device, SKFHANDLE* application);

// OpenSkfApplication, then whether the application lists a file of exactly
// that name: 1 or 0 (every failure is 0; the handles obtained stay set).
int OpenSkfFile(const char* fileName, const SkfKeyMatch& match, SKFHANDLE* device, SKFHANDLE* application);

// Closes what is open (empty handles are skipped) and unloads the library if
// it is loaded. Statuses are not examined.
void CloseSkf(SKFHANDLE device, SKFHANDLE application);

// One SKF operation: holds the process-wide SKF lock for its whole span (the
// serial check included), and when it ends closes its handles and unloads the
// library on every path.
class SkfOperation {
 public:
  SkfOperation();
  SkfOperation(const SkfOperation&) = delete;
  SkfOperation& operator=(const SkfOperation&) = delete;
  ~SkfOperation();

  // LoadSkfLibrary; 0, or kStatusLibraryUnavailable when the library cannot
  // be loaded or lacks an export.
  ZSTATUS Load();

  SKFHANDLE device = nullptr;
  SKFHANDLE application = nullptr;

 private:
  bool loaded_ = false;
};

// Walks a GM/T 0016 name list (each name NUL-terminated, an empty name last)
// of `size` bytes without reading past it: visit(name) returns false to stop.
template <typename Visit>
void ForEachSkfName(const char* list, uint32_t size, Visit&& visit) {
  uint32_t pos = 0;
  while (pos < size && list[pos] != '\0') {
    uint32_t end = pos;
    while (end < size && list[end] != '\0') ++end;
    if (end == size) return;
    if (!visit(list + pos)) return;
    pos = end + 1;
  }
}

// For unit tests: unload and forget the table.
void ResetSkfApiForTest();
