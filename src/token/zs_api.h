// Our declarations of the vendor token library's interface: the status type,
// the session handle, the records that cross it, the function types of the
// entry points the system calls, and the 100 export names in table order.
// Shared by the product (which binds the library at run time) and by the
// simulated library (which exports these names).
#pragma once

#include <cstdint>

#include "token/records.h"

using ZSTATUS = uint32_t;  // 0 is success; anything else is passed on unchanged
using ZHANDLE = void*;     // opaque, pointer-sized session handle

// Status codes of the system's own.
constexpr ZSTATUS kStatusLibraryUnavailable = 0xE0020007u;  // library or entry point missing
// Covers an index that is out of range whatever is plugged in, so it can be decided from the
// number alone: 8 is the first value it applies to. The 7 in this range is the same limit as
// kMaxKeyIndex, and the two have to change together.
constexpr ZSTATUS kStatusBadKeyIndex = 0x80100070u;         // key index outside 0..7
// The index itself is within 0..7 here, but it counts past the keys that are present. With two
// present keys, indexes 0 and 1 can be served and index 2 gives this status, while index 8 is
// kStatusBadKeyIndex however many keys there are. Keeping the two apart lets a caller tell a wrong
// argument from a key that is not plugged in.
constexpr ZSTATUS kStatusNoKeyAtIndex = 0xE0020009u;        // fewer present keys than the index needs
// A cancelled dialog travels in the same ZSTATUS as real failures. It is nonzero, so code that
// only tests for 0 treats it as a failure; a caller that wants to react differently to the user
// backing out has to compare with this exact value.
constexpr ZSTATUS kStatusPinDialogCancelled = 0x8800003Du;
// Shares the 0x8800 upper half with kStatusPinDialogCancelled, so the two differ only in the low
// 16 bits (0x0037 against 0x003D). Compare the whole value, not just its upper half.
constexpr ZSTATUS kStatusP12Unreadable = 0x88000037u;
// Unlike the other codes of this group, this one has its top bit clear. A test of the sign bit, as
// the Windows FAILED macro makes, would take 0x6FF0 for success; the rule that holds for every
// ZSTATUS is the comparison with 0.
constexpr ZSTATUS kStatusDriveExchangeFailed = 0x6FF0u;
// Has the same value as the Windows error E_INVALIDARG, so system tools that look up the number
// show the text for an invalid argument. Since library statuses are passed on unchanged, the
// number alone does not prove which side refused the input.
constexpr ZSTATUS kStatusInvalidArgument = 0x80070057u;     // overlong or malformed input, refused early

// Reader states reported by ZSGetDevState.
constexpr uint32_t kReaderStatePresent = 32;       // a key is present and can be opened
// Differs from kReaderStatePresent in that something is attached but is not reported as a key that
// can be opened. Code that looks for usable keys therefore has to test for the present state in
// particular; a test for any nonzero state would also let this one through.
constexpr uint32_t kReaderStateUnrecognised = 16;  // a key is attached that the library does not know

// The highest valid index, not a count: 0..7 makes eight keys. A loop over the indexes needs <=,
// and an array with one element per index needs kMaxKeyIndex + 1 elements; using the constant
// itself as the size would leave no room for index 7.
constexpr uint32_t kMaxKeyIndex = 7;
// The 64 bytes include the terminating NUL, which is why a name can have 63 at most. The
// terminator matters because ZSGetDevState and ZSConnectDev take the reader as a bare char pointer
// with no length, so a name of 64 bytes copied without its NUL would be read past the end of the
// buffer. The size is for one name; the list that ZSListReaders fills goes with a length and a
// count of its own and can need more.
constexpr uint32_t kReaderNameSize = 64;    // reader names are at most 63 bytes
// Must stay equal to the 8 in PFN_ZSGetSerial. An array parameter in C++ is really a pointer, so
// the compiler does not check the size of the buffer handed over, and the call passes no length
// the library could check either. Size serial buffers with this constant. The serial is raw bytes,
// not text: it has no terminator and may contain zero bytes, so string functions do not fit it.
// Printed as two hex digits per byte it takes 16 characters, plus one for a NUL.
constexpr uint32_t kSerialBytes = 8;        // hardware serial number
// Must stay equal to the 40 in PFN_ZSFormat. As with the serial number, the parameter is really a
// pointer and no length goes with it, so a shorter record compiles without complaint and leaves
// the library reading beyond its end. The record is input only, as its const shows.
constexpr uint32_t kFormatRecordSize = 40;  // ZSFormat parameter record


// Function types of the entry points that are called.
using PFN_ZSListReaders = ZSTATUS (*)(char* list, uint32_t* length, uint32_t* count);
using PFN_ZSGetDevState = ZSTATUS (*)(const char* reader, uint32_t* state);
using PFN_ZSConnectDev = ZSTATUS (*)(const char* reader, ZHANDLE* handle);
using PFN_ZSDisconnectDev = ZSTATUS (*)(ZHANDLE handle);
using PFN_ZSTransaction = ZSTATUS (*)(ZHANDLE handle);
using PFN_ZSReadText = ZSTATUS (*)(ZHANDLE handle, char* buffer, uint32_t* length);
using PFN_ZSGetSerial = ZSTATUS (*)(ZHANDLE handle, uint8_t serial[8]);
using PFN_ZSGetValue = ZSTATUS (*)(ZHANDLE handle, uint32_t* value);
using PFN_ZSWriteDSN = ZSTATUS (*)(ZHANDLE handle, const char* text, uint32_t length);
using PFN_ZSFormat = ZSTATUS (*)(ZHANDLE handle, const uint8_t record[40]);
using PFN_ZSCreateFile = ZSTATUS (*)(ZHANDLE handle, const KeyFileAttributes* record);
using PFN_ZSWriteFile = ZSTATUS (*)(ZHANDLE handle, uint32_t fileId, uint32_t offset, const uint8_t* data,
                                    uint32_t length);
using PFN_ZSReadFile = ZSTATUS (*)(ZHANDLE handle, uint32_t fileId, uint32_t offset, uint8_t* buffer,
                                   uint32_t* length);
using PFN_ZSDeleteFile = ZSTATUS (*)(ZHANDLE handle, uint32_t fileId);
using PFN_ZSGetFileSize = ZSTATUS (*)(ZHANDLE handle, uint32_t fileId, uint32_t* size);
using PFN_ZSGetFileRight = ZSTATUS (*)(ZHANDLE handle, uint32_t fileId, uint32_t selector, uint32_t* value);
using PFN_ZSHasFileExist = ZSTATUS (*)(ZHANDLE handle, uint32_t fileId, uint32_t* exists);
using PFN_ZSListContainers = ZSTATUS (*)(ZHANDLE handle, char* list, uint32_t* length, uint32_t* count);
using PFN_ZSGetContainerName = ZSTATUS (*)(ZHANDLE handle, uint32_t index, char* name, uint32_t* length,
                                           uint32_t* unused);
using PFN_ZSContainerOp = ZSTATUS (*)(ZHANDLE handle, const char* container);
using PFN_ZSReadCert = ZSTATUS (*)(ZHANDLE handle, const char* container, uint32_t keySpec, uint8_t* buffer,
                                   uint32_t* length);
using PFN_ZSImportP12Cert = ZSTATUS (*)(ZHANDLE handle, const char* container, uint32_t keySpec,
                                        const uint8_t* p12, uint32_t length, const char* password);
using PFN_ZSGetCertInfo = ZSTATUS (*)(const uint8_t* der, uint32_t length, CertInfo* info);
using PFN_ZSVerifyPin = ZSTATUS (*)(ZHANDLE handle, const char* pin, int32_t* retries);
using PFN_ZSChangePin = ZSTATUS (*)(ZHANDLE handle, const char* oldPin, const char* newPin, int32_t* retries);
using PFN_ZSCachedPin = ZSTATUS (*)(CachedPinRecord* record, uint32_t size);
using PFN_ZSClearAllPin = ZSTATUS (*)();
using PFN_ZSGenRSAEx = ZSTATUS (*)(ZHANDLE handle, const char* container, uint32_t keySpec, uint32_t bits);
using PFN_ZSExportRSAPubKey = ZSTATUS (*)(ZHANDLE handle, const char* container, uint32_t keySpec,
                                          uint8_t* buffer, uint32_t* length);
using PFN_ZSRSAKeyOp = ZSTATUS (*)(ZHANDLE handle, const char* container, uint32_t keySpec, uint32_t zero,
                                   const uint8_t* input, uint32_t inputLength, uint8_t* output,
                                   uint32_t* outputLength);
using PFN_ZSRSASoftOp = ZSTATUS (*)(const RsaPublicKeyBlock* key, uint32_t zero, const uint8_t* input,
                                    uint32_t inputLength, uint8_t* output, uint32_t* outputLength);
using PFN_ZSHashData = ZSTATUS (*)(uint32_t algorithm, const uint8_t* data, uint32_t length, uint8_t* output,
                                   uint32_t* outputLength);
using PFN_ZSGetTimepiece = ZSTATUS (*)(ZHANDLE handle, ClockTime* time);
// OpenSSL-shaped helpers: the key object and big numbers are the library's own.
using PFN_ZS_d2i_RSAPublicKey = void* (*)(void** key, const uint8_t** cursor, int32_t length);
using PFN_ZS_BN_bn2bin = int32_t (*)(const void* number, uint8_t* output);
// Entry points that are resolved and kept but never called.
using PFN_ZSUnused = ZSTATUS (*)();

// The 100 slots in table order: X(export name, function type).
#define ZS_ENTRY_POINTS(X)                                                                                  \
  X(ZSErase, PFN_ZSUnused)                                                                                  \
  X(ZSFormat, PFN_ZSFormat)                                                                                 \
  X(ZSReadLabel, PFN_ZSReadText)                                                                            \
  X(ZSWriteLabel, PFN_ZSUnused)                                                                             \
  X(ZSGetSerial, PFN_ZSGetSerial)                                                                           \
  X(ZSGetTotalSize, PFN_ZSGetValue)                                                                         \
  X(ZSGetFreeSize, PFN_ZSGetValue)                                                                          \
  X(ZSListReaders, PFN_ZSListReaders)                                                                       \
  X(ZSWaitForDevEvent, PFN_ZSUnused)                                                                        \
  X(ZSSetDevChgEvent, PFN_ZSUnused)                                                                         \
  X(ZSSetDevChgEventParam, PFN_ZSUnused)                                                                    \
  X(ZSGetDevState, PFN_ZSGetDevState)                                                                       \
  X(ZSConnectDev, PFN_ZSConnectDev)                                                                         \
  X(ZSDisconnectDev, PFN_ZSDisconnectDev)                                                                   \
  X(ZSBeginTransaction, PFN_ZSTransaction)                                                                  \
  X(ZSEndTransaction, PFN_ZSTransaction)                                                                    \
  X(ZSWriteDSN, PFN_ZSWriteDSN)                                                                             \
  X(ZSReadDSN, PFN_ZSReadText)                                                                              \
  X(ZSWritePCODE, PFN_ZSUnused)                                                                             \
  X(ZSReadPCODE, PFN_ZSGetValue)                                                                            \
  X(ZSCreateFile, PFN_ZSCreateFile)                                                                         \
  X(ZSWriteFile, PFN_ZSWriteFile)                                                                           \
  X(ZSReadFile, PFN_ZSReadFile)                                                                             \
  X(ZSDeleteFile, PFN_ZSDeleteFile)                                                                         \
  X(ZSGetFileSize, PFN_ZSGetFileSize)                                                                       \
  X(ZSGetFileRight, PFN_ZSGetFileRight)                                                                     \
  X(ZSHasFileExist, PFN_ZSHasFileExist)                                                                     \
  X(ZSListContainers, PFN_ZSListContainers)                                                                 \
  X(ZSGetContainerNum, PFN_ZSGetValue)                                                                      \
  X(ZSGetContainerParam, PFN_ZSUnused)                                                                      \
  X(ZSGetContainerName, PFN_ZSGetContainerName)                                                             \
  X(ZSCreateContainer, PFN_ZSContainerOp)                                                                   \
  X(ZSDelContainer, PFN_ZSContainerOp)                                                                      \
  X(ZSDelContainerItem, PFN_ZSUnused)                                                                       \
  X(ZSCreatApp, PFN_ZSUnused)                                                                               \
  X(ZSSelectApp, PFN_ZSUnused)                                                                              \
  X(ZSCloseApp, PFN_ZSUnused)                                                                               \
  X(ZSDeleteApp, PFN_ZSUnused)                                                                              \
  X(ZSListApp, PFN_ZSUnused)                                                                                \
  X(ZSGetHWApp, PFN_ZSUnused)                                                                               \
  X(ZSReadCert, PFN_ZSReadCert)                                                                             \
  X(ZSWriteCert, PFN_ZSUnused)                                                                              \
  X(ZSImportP12Cert, PFN_ZSImportP12Cert)                                                                   \
  X(ZSGetCertInfo, PFN_ZSGetCertInfo)                                                                       \
  X(ZSGetCertExtInfo, PFN_ZSUnused)                                                                         \
  X(ZSRegistCertByReaderName, PFN_ZSUnused)                                                                 \
  X(ZSRegistCertByData, PFN_ZSUnused)                                                                       \
  X(ZSUnRegistAllCert, PFN_ZSUnused)                                                                        \
  X(ZSUnRegistCertByData, PFN_ZSUnused)                                                                     \
  X(ZSVerifyUserPin, PFN_ZSVerifyPin)                                                                       \
  X(ZSChangeUserPin, PFN_ZSChangePin)                                                                       \
  X(ZSVerifySOPin, PFN_ZSVerifyPin)                                                                         \
  X(ZSChangeSOPin, PFN_ZSChangePin)                                                                         \
  X(ZSReWriteUserPin, PFN_ZSChangePin)                                                                      \
  X(ZSWriteCachedPin, PFN_ZSCachedPin)                                                                      \
  X(ZSReadCachedPin, PFN_ZSCachedPin)                                                                       \
  X(ZSClearPin, PFN_ZSUnused)                                                                               \
  X(ZSClearAllPin, PFN_ZSClearAllPin)                                                                       \
  X(ZSGetUserPinRetryNum, PFN_ZSUnused)                                                                     \
  X(ZSGetSOPinRetryNum, PFN_ZSUnused)                                                                       \
  X(ZSGetUserPinRetryNumEx, PFN_ZSUnused)                                                                   \
  X(ZSGetSOPinRetryNumEx, PFN_ZSUnused)                                                                     \
  X(ZSReset, PFN_ZSUnused)                                                                                  \
  X(ZSGenRSA, PFN_ZSUnused)                                                                                 \
  X(ZSGenRSAEx, PFN_ZSGenRSAEx)                                                                             \
  X(ZSGenRSASoft, PFN_ZSUnused)                                                                             \
  X(ZSExportRSAPubKey, PFN_ZSExportRSAPubKey)                                                               \
  X(ZSImportRSA, PFN_ZSUnused)                                                                              \
  X(ZSRSAEncrypt, PFN_ZSRSAKeyOp)                                                                           \
  X(ZSRSADecrypt, PFN_ZSRSAKeyOp)                                                                           \
  X(ZSRSAEncryptSoft, PFN_ZSRSASoftOp)                                                                      \
  X(ZSRSADecryptSoft, PFN_ZSUnused)                                                                         \
  X(ZSHashPadding, PFN_ZSUnused)                                                                            \
  X(ZSRSASign, PFN_ZSRSAKeyOp)                                                                              \
  X(ZSRSAVerify, PFN_ZSRSAKeyOp)                                                                            \
  X(ZSRSASignSoft, PFN_ZSUnused)                                                                            \
  X(ZSRSAVerifySoft, PFN_ZSRSASoftOp)                                                                       \
  X(ZSWriteKey, PFN_ZSUnused)                                                                               \
  X(ZSSymEcb, PFN_ZSUnused)                                                                                 \
  X(ZSSymSessionEcb, PFN_ZSUnused)                                                                          \
  X(ZSGenRandom, PFN_ZSUnused)                                                                              \
  X(ZSRSAPad, PFN_ZSUnused)                                                                                 \
  X(ZSDESEcb, PFN_ZSUnused)                                                                                 \
  X(ZSDESCbc, PFN_ZSUnused)                                                                                 \
  X(ZSSCB2Cbc, PFN_ZSUnused)                                                                                \
  X(ZSSHA1, PFN_ZSUnused)                                                                                   \
  X(ZSMD5, PFN_ZSUnused)                                                                                    \
  X(ZSHashData, PFN_ZSHashData)                                                                             \
  X(ZSHashInit, PFN_ZSUnused)                                                                               \
  X(ZSHashUpdate, PFN_ZSUnused)                                                                             \
  X(ZSHashFinal, PFN_ZSUnused)                                                                              \
  X(ZSGetTimepiece, PFN_ZSGetTimepiece)                                                                     \
  X(ZSGetDeviceInfo, PFN_ZSUnused)                                                                          \
  X(ZSGetChangePINFlage, PFN_ZSUnused)                                                                      \
  X(ZSSymInit, PFN_ZSUnused)                                                                                \
  X(ZSSymUpdate, PFN_ZSUnused)                                                                              \
  X(ZSSymFinal, PFN_ZSUnused)                                                                               \
  X(ZSFormatEx2, PFN_ZSUnused)                                                                              \
  X(ZS_BN_bn2bin, PFN_ZS_BN_bn2bin)                                                                         \
  X(ZS_d2i_RSAPublicKey, PFN_ZS_d2i_RSAPublicKey)

// Written by hand, not derived from ZS_ENTRY_POINTS, so it has to be changed with every row added
// to or removed from the list. It sizes kTokenEntryPointNames, whose indexes follow the slots of
// CTokenApi: index 0 is ZSErase and index 99 is ZS_d2i_RSAPublicKey. If the count were raised to
// 101 without a new row, an array initialised from the list would end in a null name; if a row
// were added without raising it, the initialiser would have one entry too many and would not
// compile. Moving a row is harmless only when the slots and the names both come from the same
// order, since a name paired with another row's slot would put a function behind a pointer of the
// wrong type, and calling it would be undefined behaviour. The count covers the function slots
// only, not the module handle that follows them in CTokenApi.
constexpr int kTokenEntryPointCount = 100;
