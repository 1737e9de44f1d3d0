// A fake vendor token library for the native unit tests: readers and the keys
// in them, a record of every call, and scripted failures.
//
// Use:
//   class MyTest : public KeyTableTest {};          // resets everything, installs the fake
//   TEST_F(MyTest, X) {
//     FakeKey& key = keys.AddReader("Reader 0").key; // state 32: a present key
//     key.label = "Mine";
//     keys.AddReader("Reader 1", 0);                 // an empty reader
//     keys.Fail("ZSReadLabel", 0x1234);              // next ZSReadLabel fails (any reader, once)
//     ... run an operation ...
//     EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSGetDevState(Reader 0)", ...));
//     EXPECT_EQ(keys.OpenSessions(), 0);
//   }
//
// - The library is registered in FakePlatform under the path the binding tries
//   first (own directory + "\WUA41307.dll"); InstallAt(path) puts it elsewhere.
//   RemoveExport(name) before the first operation makes a partial library.
// - Trace() lists every call in order: "ZSName" for calls without a key,
//   "ZSName(reader)" for calls on a reader or on a session (handle).
// - Fail(entry, status, reader, count): the next `count` calls of `entry`
//   (on `reader`, or any reader when empty) return `status` and change nothing;
//   count -1 fails for ever. The call is still traced.
// - ReportLength(entry, n): a variable-length answer of `entry` (ZSListReaders,
//   ZSReadLabel, ZSReadDSN, ZSListContainers, ZSGetContainerName) is cut or
//   padded with zero bytes to n bytes; both the size probe and the fill use n,
//   and the fill writes all n bytes (so a caller that trusts a length larger
//   than its buffer is caught by ASan). omitListTerminator drops the final
//   empty name of the reader and container lists. SetProbeStatus(entry, s):
//   the size probe stores the length and returns s. A reported length may be
//   any 32-bit value: the answer is never made that large in memory, only
//   written when the caller's buffer claims to hold it.
// - AddReader returns a reference that stays valid when more readers are added.
// - Sessions: ZSConnectDev succeeds on a reader in state 32 only; calls on an
//   unknown or closed handle give kFakeStatusBadHandle. OpenSessions() counts
//   sessions that were never disconnected.
// - PINs: verify/change/rewrite work against FakeKey::userPin/soPin with retry
//   counters (a wrong PIN writes the tries left through the retry argument;
//   0 tries left locks). The PIN cache is `cachedPins`, keyed by reader name and
//   serial digits of the record. PINs passed in are never recorded or traced.
// - Input buffers (data to write, hash, sign, encrypt or import, certificates
//   to parse) are never "or null" in the library's table: a null input
//   pointer fails with kFakeStatusBadArgument whatever its length, so a test
//   catches an operation that hands the library null for empty input.
// - fake_key_table.cpp is the core (readers, sessions, trace, failures, answers,
//   registration); the entry points live in one file per family,
//   fake_key_table_{device,pin,container,rsa,files}.cpp, each adding its exports to the
//   table Install registers. Entry points not listed there are not exported
//   (their slots stay empty); add them to their family's file as needed.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform.h"
#include "token/zs_api.h"

// Failure codes of the fake library (never the system's own codes).
constexpr ZSTATUS kFakeStatusBadHandle = 0x0A000010u;
constexpr ZSTATUS kFakeStatusNoDevice = 0x0A000011u;  // unknown reader, or no usable key in it
constexpr ZSTATUS kFakeStatusBufferTooSmall = 0x0A000012u;
constexpr ZSTATUS kFakeStatusNotFound = 0x0A000013u;  // container, cached PIN, ...
constexpr ZSTATUS kFakeStatusBadArgument = 0x0A000014u;
constexpr ZSTATUS kFakeStatusWrongPin = 0x0A000024u;
constexpr ZSTATUS kFakeStatusPinLocked = 0x0A000025u;

// A file of the fake key: bytes always `size` long; rights are kept as given
// (the fake checks no PIN for them).
struct FakeFile {
  uint32_t size = 0;
  std::array<uint32_t, 3> rights{};  // delete, read, write
  std::string bytes;
};

struct FakeKey {
  std::array<uint8_t, 8> serial = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  std::string label = "Tarvel Key";
  uint32_t pcode = 12345;
  uint32_t totalSize = 65536;
  uint32_t freeSize = 32768;
  std::string dsn;  // bytes as written by ZSWriteDSN
  std::string userPin = "11111111";
  std::string soPin = "88888888";
  int32_t userTriesLeft = 6;
  int32_t soTriesLeft = 6;
  std::vector<std::string> containers;
  // Certificates by (container, key specification): the bytes ZSReadCert gives.
  std::map<std::pair<std::string, uint32_t>, std::string> certificates;
  int formatCount = 0;
  bool lastFormatRecordZero = false;
  std::map<uint32_t, FakeFile> files;  // by identifier
  ClockTime clock = {2024, 3, 2, 5, 8, 7, 6, 0};  // what ZSGetTimepiece gives
};

struct FakeReader {
  std::string name;
  uint32_t state = kReaderStatePresent;
  FakeKey key;
};

struct FakeCall {
  std::string name;
  std::string reader;  // "" for calls without a key
};

class FakeKeyTable {
 public:
  static FakeKeyTable& Get();
  void Reset();

  // Registers the library where the binding looks first (own dir + "\WUA41307.dll").
  void Install();
  void InstallAt(const std::string& path);
  void RemoveExport(const std::string& name);
  int ExportCount() const { return static_cast<int>(library_.exports.size()); }

  FakeReader& AddReader(const std::string& name, uint32_t state = kReaderStatePresent);
  FakeReader* FindReader(const std::string& name);
  FakeKey& KeyIn(const std::string& readerName) { return FindReader(readerName)->key; }

  void Fail(const std::string& entry, ZSTATUS status, const std::string& reader = "", int count = 1);
  void ReportLength(const std::string& entry, uint32_t length) { reportedLength_[entry] = length; }
  // The size probe (null buffer) of a variable-length entry still stores the
  // length but returns `status`, as libraries that answer a probe with
  // "buffer too small" do.
  void SetProbeStatus(const std::string& entry, ZSTATUS status) { probeStatus_[entry] = status; }
  // Hostile answers between the probe and the fill: the fill fails with
  // `status` (the probe having succeeded); the answer grows by `bytes` between
  // the probe and the fill; the fill writes what fits but reports `bytes`
  // more than the caller's buffer holds, and succeeds.
  void SetFillStatus(const std::string& entry, ZSTATUS status) { fillStatus_[entry] = status; }
  void GrowBeforeFill(const std::string& entry, uint32_t bytes) { fillGrowth_[entry] = bytes; }
  void OverReportFill(const std::string& entry, uint32_t bytes) { fillOverReport_[entry] = bytes; }
  // The names of the entry points the installed library exports.
  std::vector<std::string> ExportNames() const;

  std::vector<std::string> Trace() const;
  // Only the calls of one entry point, as traced.
  std::vector<std::string> TraceOf(const std::string& entry) const;
  void ClearTrace() { calls.clear(); }
  int OpenSessions() const { return static_cast<int>(sessions_.size()); }

  std::deque<FakeReader> readers;  // a deque: references from AddReader stay valid
  std::vector<FakeCall> calls;
  std::optional<uint32_t> reportedReaderCount;  // replaces the count ZSListReaders reports
  bool omitListTerminator = false;
  std::map<std::pair<std::string, std::string>, std::string> cachedPins;  // (reader, serial digits) -> PIN
  int cachedPinWrites = 0;
  // ZSImportP12Cert takes data of the form "p12:<password>:<certificate>" and
  // stores the certificate; anything else, or another password, fails with
  // kFakeStatusBadArgument. The PIN-free password is never traced.
  std::vector<uint32_t> importedLengths;
  // ZSGetCertInfo parses data of the form "cert:<field>=<text>;..." with the
  // fields C OU O CN L S STime ETime Issuer E and V (the version byte);
  // anything else fails with kFakeStatusBadArgument. The lengths it was given.
  std::vector<uint32_t> parsedLengths;
  // RSA: the fake's "cipher text" of data is "enc(" data ")", its signature
  // "sig(" data ")"; a key pair exists once ZSGenRSAEx made it (rsaPairs:
  // (reader, container, spec)). ZSExportRSAPubKey gives "PK", the 128-byte
  // modulus kFakeModulus and the exponent 01 00 01; ZS_d2i_RSAPublicKey
  // reads that form back; the software entry points record the block they
  // were given (softBlocks) and check it against the same key.
  std::set<std::tuple<std::string, std::string, uint32_t>> rsaPairs;
  std::vector<RsaPublicKeyBlock> softBlocks;
  std::vector<uint32_t> rsaPresetLengths;  // what the length variable held at each size probe
  int clearAllPinCalls = 0;
  // Files: every record ZSCreateFile was given; every ZSWriteFile (identifier,
  // offset, bytes); the length variable at each ZSReadFile (probe and fill).
  // A set readProbeLength is what the null-buffer probe reports instead.
  std::vector<KeyFileAttributes> createdFiles;
  std::vector<std::tuple<uint32_t, uint32_t, std::string>> fileWrites;
  std::vector<uint32_t> fileReadLengths;
  std::optional<uint32_t> readProbeLength;

  // --- used by the entry points in fake_key_table_<family>.cpp ---
  // Traces the call; returns the scripted failure status for it, or 0.
  ZSTATUS Enter(const char* entry, const std::string& reader);
  // A call on a session: traced under the session's reader ("?" for an
  // unknown handle), then a scripted failure, kFakeStatusBadHandle for an
  // unknown handle, or body(reader).
  template <typename Body>
  ZSTATUS OnSession(const char* entry, ZHANDLE handle, Body&& body);
  FakeReader* ReaderOfHandle(ZHANDLE handle);
  ZHANDLE OpenSession(FakeReader* reader);
  bool CloseSession(ZHANDLE handle);
  // Writes a variable-length answer (probe when buffer is null).
  ZSTATUS Answer(const char* entry, std::string bytes, void* buffer, uint32_t* length);
  // The same for a text (its bytes and a NUL) and for a list of names (each
  // NUL-terminated, then an empty name unless omitListTerminator).
  ZSTATUS AnswerText(const char* entry, const std::string& text, void* buffer, uint32_t* length);
  ZSTATUS AnswerList(const char* entry, const std::vector<std::string>& names, void* buffer, uint32_t* length);

 private:
  struct Failure {
    std::string entry;
    std::string reader;
    ZSTATUS status;
    int remaining;
  };
  FakeLibrary library_;
  std::vector<Failure> failures_;
  std::map<std::string, uint32_t> reportedLength_;
  std::map<std::string, ZSTATUS> probeStatus_;
  std::map<std::string, ZSTATUS> fillStatus_;
  std::map<std::string, uint32_t> fillGrowth_;
  std::map<std::string, uint32_t> fillOverReport_;
  std::map<uintptr_t, std::string> sessions_;  // handle -> reader name
  uintptr_t nextHandle_ = 0x5000;
};

template <typename Body>
ZSTATUS FakeKeyTable::OnSession(const char* entry, ZHANDLE handle, Body&& body) {
  FakeReader* reader = ReaderOfHandle(handle);
  ZSTATUS status = Enter(entry, reader != nullptr ? reader->name : "?");
  if (status != 0) return status;
  if (reader == nullptr) return kFakeStatusBadHandle;
  return body(*reader);
}

// The exports of each family, added by Install to the fake library's table.
using FakeExports = std::map<std::string, void*>;  // FakeLibrary::exports
void AddFakeDeviceExports(FakeExports& exports);     // fake_key_table_device.cpp
void AddFakePinExports(FakeExports& exports);        // fake_key_table_pin.cpp
void AddFakeContainerExports(FakeExports& exports);  // fake_key_table_container.cpp
void AddFakeRsaExports(FakeExports& exports);        // fake_key_table_rsa.cpp
void AddFakeFileExports(FakeExports& exports);       // fake_key_table_key_file.cpp

template <typename F>
void* FakeExport(F function) {
  return reinterpret_cast<void*>(function);
}

// A test whose machine is a fresh FakePlatform with the fake library installed
// and the binding forgotten.
class KeyTableTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  FakeKeyTable& keys = FakeKeyTable::Get();
  FakePlatform& machine = FakePlatform::Get();
};
