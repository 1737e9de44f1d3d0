// The fake library's readers and what a key tells about itself: listing, state, sessions,
// transactions, label, serial, sizes, product code, DSN text, format, erase, clock.
#include "fake_key_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "token/records.h"

namespace {

// Answers for the readers and for what a key tells about itself. Listing, state and connecting
// work on reader names and call Enter directly; ZSConnectDev yields the handle that the session
// calls pass to OnSession until ZSDisconnectDev closes it. Values come straight from the
// FakeReader and FakeKey fields a test has set, and of these calls just ZSWriteDSN and ZSFormat
// change the key. Scripted failures come before the argument checks, so they are returned even for
// null pointers.
FakeKeyTable& T() { return FakeKeyTable::Get(); }

// Takes no handle and changes no key: the trace entry and a scripted status are its whole effect.
ZSTATUS ZSErase() { return T().Enter("ZSErase", ""); }

ZSTATUS ZSListReaders(char* list, uint32_t* length, uint32_t* count) {
  ZSTATUS status = T().Enter("ZSListReaders", "");
  if (status != 0) return status;
  std::vector<std::string> names;
  // Readers are listed in the order they were added, whatever their state, so empty ones appear
  // too.
  for (const FakeReader& reader : T().readers) names.push_back(reader.name);
  status = T().AnswerList("ZSListReaders", names, list, length);
  // A set reportedReaderCount changes the number only, not the list: with two readers and 5 set,
  // the caller gets two names and a count of 5.
  if (status == 0 && count != nullptr)
    *count = T().reportedReaderCount.value_or(static_cast<uint32_t>(names.size()));
  return status;
}

ZSTATUS ZSGetDevState(const char* readerName, uint32_t* state) {
  // A null name is traced as "?", since a std::string must not be built from a null pointer. It is
  // refused only after the call has been traced.
  ZSTATUS status = T().Enter("ZSGetDevState", readerName != nullptr ? readerName : "?");
  if (status != 0) return status;
  if (readerName == nullptr || state == nullptr) return kFakeStatusBadArgument;
  FakeReader* reader = T().FindReader(readerName);
  // Only an unknown name fails. A reader without a key is a normal answer, with its state in the
  // output and status 0.
  if (reader == nullptr) return kFakeStatusNoDevice;
  *state = reader->state;
  return 0;
}

ZSTATUS ZSConnectDev(const char* readerName, ZHANDLE* handle) {
  ZSTATUS status = T().Enter("ZSConnectDev", readerName != nullptr ? readerName : "?");
  if (status != 0) return status;
  if (readerName == nullptr || handle == nullptr) return kFakeStatusBadArgument;
  FakeReader* reader = T().FindReader(readerName);
  // An unknown reader and one in another state give the same status, so a caller has to ask
  // ZSGetDevState to tell them apart. The handle is not written in either case.
  if (reader == nullptr || reader->state != kReaderStatePresent) return kFakeStatusNoDevice;
  *handle = T().OpenSession(reader);
  return 0;
}

ZSTATUS ZSDisconnectDev(ZHANDLE handle) {
  return T().OnSession("ZSDisconnectDev", handle, [&](FakeReader&) -> ZSTATUS {
    // A scripted failure returns before this body runs, so the session stays open and still counts
    // in OpenSessions.
    return T().CloseSession(handle) ? 0 : kFakeStatusBadHandle;
  });
}

ZSTATUS ZSBeginTransaction(ZHANDLE handle) {
  // Nothing is remembered between begin and end: whether a caller pairs and orders them properly
  // shows only in the trace.
  return T().OnSession("ZSBeginTransaction", handle, [](FakeReader&) -> ZSTATUS { return 0; });
}

ZSTATUS ZSEndTransaction(ZHANDLE handle) {
  return T().OnSession("ZSEndTransaction", handle, [](FakeReader&) -> ZSTATUS { return 0; });
}

ZSTATUS ZSFormat(ZHANDLE handle, const uint8_t record[40]) {
  return T().OnSession("ZSFormat", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (record == nullptr) return kFakeStatusBadArgument;
    reader.key.formatCount++;
    // The array parameter is really a pointer, so the caller must supply kFormatRecordSize bytes.
    // The flag is true only if each of them is zero.
    reader.key.lastFormatRecordZero = std::all_of(record, record + kFormatRecordSize, [](uint8_t b) { return b == 0; });
    // Of the stored content only the container names are dropped; label, PINs, files, certificates
    // and free size stay as they were.
    reader.key.containers.clear();
    return 0;
  });
}

ZSTATUS ZSReadLabel(ZHANDLE handle, char* buffer, uint32_t* length) {
  return T().OnSession("ZSReadLabel", handle, [&](FakeReader& reader) {
    // The answer includes the closing NUL, so the label "Mine" needs a buffer of 5 bytes.
    return T().AnswerText("ZSReadLabel", reader.key.label, buffer, length);
  });
}

ZSTATUS ZSGetSerial(ZHANDLE handle, uint8_t serial[8]) {
  return T().OnSession("ZSGetSerial", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (serial == nullptr) return kFakeStatusBadArgument;
    // The serial is copied as raw bytes, not digits. No length is passed, so the caller's buffer
    // must hold kSerialBytes.
    std::memcpy(serial, reader.key.serial.data(), kSerialBytes);
    return 0;
  });
}

ZSTATUS ZSGetTotalSize(ZHANDLE handle, uint32_t* value) {
  return T().OnSession("ZSGetTotalSize", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr) return kFakeStatusBadArgument;
    *value = reader.key.totalSize;
    return 0;
  });
}

// This value moves during a test: ZSCreateFile lowers it and ZSDeleteFile raises it, while
// containers and certificates take no space.
ZSTATUS ZSGetFreeSize(ZHANDLE handle, uint32_t* value) {
  return T().OnSession("ZSGetFreeSize", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr) return kFakeStatusBadArgument;
    *value = reader.key.freeSize;
    return 0;
  });
}

ZSTATUS ZSReadPCODE(ZHANDLE handle, uint32_t* value) {
  return T().OnSession("ZSReadPCODE", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (value == nullptr) return kFakeStatusBadArgument;
    *value = reader.key.pcode;
    return 0;
  });
}

ZSTATUS ZSWriteDSN(ZHANDLE handle, const char* text, uint32_t length) {
  return T().OnSession("ZSWriteDSN", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (text == nullptr) return kFakeStatusBadArgument;
    reader.key.dsn.assign(text, length);
    return 0;
  });
}

ZSTATUS ZSReadDSN(ZHANDLE handle, char* buffer, uint32_t* length) {
  return T().OnSession("ZSReadDSN", handle, [&](FakeReader& reader) {
    // AnswerText adds a NUL to the stored bytes, so a DSN written with length 4 is read back as 5
    // bytes, and an unset one as 1.
    return T().AnswerText("ZSReadDSN", reader.key.dsn, buffer, length);
  });
}

ZSTATUS ZSGetTimepiece(ZHANDLE handle, ClockTime* time) {
  // The clock does not run: each call gives the same time until a test changes the field.
  return T().OnSession("ZSGetTimepiece", handle, [&](FakeReader& reader) -> ZSTATUS {
    if (time == nullptr) return kFakeStatusBadArgument;
    *time = reader.key.clock;
    return 0;
  });
}

}  // namespace

// A name must match what the binding looks up exactly, as the map is keyed by the plain string.
void AddFakeDeviceExports(FakeExports& exports) {
  exports["ZSErase"] = FakeExport(ZSErase);
  exports["ZSListReaders"] = FakeExport(ZSListReaders);
  exports["ZSGetDevState"] = FakeExport(ZSGetDevState);
  exports["ZSConnectDev"] = FakeExport(ZSConnectDev);
  exports["ZSDisconnectDev"] = FakeExport(ZSDisconnectDev);
  exports["ZSBeginTransaction"] = FakeExport(ZSBeginTransaction);
  exports["ZSEndTransaction"] = FakeExport(ZSEndTransaction);
  exports["ZSFormat"] = FakeExport(ZSFormat);
  exports["ZSReadLabel"] = FakeExport(ZSReadLabel);
  exports["ZSGetSerial"] = FakeExport(ZSGetSerial);
  exports["ZSGetTotalSize"] = FakeExport(ZSGetTotalSize);
  exports["ZSGetFreeSize"] = FakeExport(ZSGetFreeSize);
  exports["ZSReadPCODE"] = FakeExport(ZSReadPCODE);
  exports["ZSGetTimepiece"] = FakeExport(ZSGetTimepiece);
  exports["ZSWriteDSN"] = FakeExport(ZSWriteDSN);
  exports["ZSReadDSN"] = FakeExport(ZSReadDSN);
}
