// Readers, sessions and what a key tells about itself: listing, state,
// connect and disconnect, transactions, label, serial, sizes, DSN text,
// product code, format, clock.
#include <windows.h>

#include <cstring>
#include <string>

#include "store/key_clock.h"
#include "store/key_rules.h"
#include "store/text.h"
#include "zs/library_state.h"
#include "zs/zs_exports.h"

using namespace sim;

namespace {

constexpr size_t kMaxReaderArgument = 255;
constexpr DWORD kTransactionWaitMs = 10000;

// A reader name argument as the log shows it.
std::string ReaderForLog(const std::optional<std::string>& name) { return name ? *name : std::string("?"); }

}  // namespace

extern "C" ZSTATUS ZSListReaders(char* list, uint32_t* length, uint32_t* count) {
  return RunCall("ZSListReaders", "", "", [&](Call& call) {
    std::string names;
    uint32_t listed = 0;
    for (const Reader& reader : call.doc.readers) {
      names += AnsiFromUtf8Lossy(reader.name);
      names.push_back('\0');
      ++listed;
    }
    names.push_back('\0');  // the empty name that ends the list
    if (count != nullptr) *count = listed;
    return WriteVariable(names, list, length);
  });
}

extern "C" ZSTATUS ZSGetDevState(const char* readerName, uint32_t* state) {
  std::optional<std::string> name = TextArgument(readerName, kMaxReaderArgument);
  return RunCall("ZSGetDevState", ReaderForLog(name), "", [&](Call& call) {
    if (!name || state == nullptr) return kStatusBadArgument;
    const Reader* reader = call.doc.FindReader(*name);
    if (reader == nullptr) return kStatusNoDevice;
    *state = reader->state;
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSConnectDev(const char* readerName, ZHANDLE* handle) {
  std::optional<std::string> name = TextArgument(readerName, kMaxReaderArgument);
  return RunCall("ZSConnectDev", ReaderForLog(name), "", [&](Call& call) {
    if (!name || handle == nullptr) return kStatusBadArgument;
    const Reader* reader = call.doc.FindReader(*name);
    if (reader == nullptr || reader->state != kReaderStatePresent || !reader->key) return kStatusNoDevice;
    *handle = OpenSession(*name, reader->key->insertId);
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSDisconnectDev(ZHANDLE handle) {
  return RunKeyCall("ZSDisconnectDev", handle, "", KeyNeed::kAny, [&](KeyCall& call) {
    if (call.session.transaction != nullptr) {
      ReleaseMutex(call.session.transaction);
      CloseHandle(call.session.transaction);
    }
    CloseSession(handle);
    return kStatusOk;
  });
}

// A transaction holds the key's own cross-process mutex from Begin to End.
// Begin waits for it before the call's frame, without the store's lock, so
// the holder can still reach End. The mutex is recursive for one thread, so
// sessions of this process are told apart by the session table instead.
extern "C" ZSTATUS ZSBeginTransaction(ZHANDLE handle) {
  HANDLE mutex = nullptr;
  bool acquired = false;
  if (std::optional<std::string> reader = SessionReader(handle)) {
    mutex = CreateMutexW(nullptr, FALSE, ProcessStore().MutexName("key " + *reader).c_str());
    if (mutex != nullptr) {
      DWORD wait = WaitForSingleObject(mutex, kTransactionWaitMs);
      acquired = (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED);
    }
  }
  bool taken = false;
  ZSTATUS status = RunKeyCall("ZSBeginTransaction", handle, "", KeyNeed::kPresent, [&](KeyCall& call) {
    if (call.session.transaction != nullptr) return kStatusBadState;
    if (!acquired || OtherSessionInTransaction(handle, call.session.reader)) return kStatusBusy;
    call.session.transaction = mutex;
    taken = true;
    return kStatusOk;
  });
  if (!taken && mutex != nullptr) {
    if (acquired) ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return status;
}

extern "C" ZSTATUS ZSEndTransaction(ZHANDLE handle) {
  return RunKeyCall("ZSEndTransaction", handle, "", KeyNeed::kAny, [&](KeyCall& call) {
    if (call.session.transaction == nullptr) return kStatusBadState;
    ReleaseMutex(call.session.transaction);
    CloseHandle(call.session.transaction);
    call.session.transaction = nullptr;
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSReadLabel(ZHANDLE handle, char* buffer, uint32_t* length) {
  return RunKeyCall("ZSReadLabel", handle, "", KeyNeed::kPresent, [&](KeyCall& call) {
    return WriteText(AnsiFromUtf8Lossy(call.key->label), buffer, length);
  });
}

extern "C" ZSTATUS ZSGetSerial(ZHANDLE handle, uint8_t serial[8]) {
  return RunKeyCall("ZSGetSerial", handle, "", KeyNeed::kPresent, [&](KeyCall& call) {
    if (serial == nullptr) return kStatusBadArgument;
    std::memcpy(serial, call.key->serial.data(), call.key->serial.size());
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSGetTotalSize(ZHANDLE handle, uint32_t* size) {
  return RunKeyCall("ZSGetTotalSize", handle, "", KeyNeed::kPresent, [&](KeyCall& call) {
    if (size == nullptr) return kStatusBadArgument;
    *size = call.key->totalSize;
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSGetFreeSize(ZHANDLE handle, uint32_t* size) {
  return RunKeyCall("ZSGetFreeSize", handle, "", KeyNeed::kPresent, [&](KeyCall& call) {
    if (size == nullptr) return kStatusBadArgument;
    *size = call.key->freeSize;
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSReadPCODE(ZHANDLE handle, uint32_t* productCode) {
  return RunKeyCall("ZSReadPCODE", handle, "", KeyNeed::kPresent, [&](KeyCall& call) {
    if (productCode == nullptr) return kStatusBadArgument;
    *productCode = call.key->productCode;
    return kStatusOk;
  });
}

// The DSN text is kept byte for byte, whatever the code page.
extern "C" ZSTATUS ZSWriteDSN(ZHANDLE handle, const char* text, uint32_t length) {
  return RunKeyCall("ZSWriteDSN", handle, "", KeyNeed::kPresentToChange, [&](KeyCall& call) {
    if (text == nullptr) return kStatusBadArgument;
    if (length > kMaxDsnBytes) return kStatusKeyFull;
    call.key->dsn.assign(text, length);
    call.changed = true;
    return kStatusOk;
  });
}

extern "C" ZSTATUS ZSReadDSN(ZHANDLE handle, char* buffer, uint32_t* length) {
  return RunKeyCall("ZSReadDSN", handle, "", KeyNeed::kPresent,
                    [&](KeyCall& call) { return WriteText(call.key->dsn, buffer, length); });
}

// Only the all-zero parameter record is known: it empties the key (containers,
// files, whose room goes back to the free size, and DSN text) and keeps its
// identity and PINs. It needs a verified PIN.
extern "C" ZSTATUS ZSFormat(ZHANDLE handle, const uint8_t record[40]) {
  return RunKeyCall("ZSFormat", handle, "", KeyNeed::kPresentToChange, [&](KeyCall& call) {
    if (record == nullptr) return kStatusBadArgument;
    for (uint32_t i = 0; i < kFormatRecordSize; ++i)
      if (record[i] != 0) return kStatusBadArgument;
    if (!call.session.userVerified && !call.session.soVerified) return kStatusNotLoggedIn;
    call.key->containers.clear();
    for (const KeyFile& file : call.key->files) call.key->freeSize += file.size;
    call.key->files.clear();
    call.key->dsn.clear();
    call.changed = true;
    return kStatusOk;
  });
}

// The key's clock, as the drive's clock command last set it (tarvel-sim clock).
extern "C" ZSTATUS ZSGetTimepiece(ZHANDLE handle, ClockTime* time) {
  return RunKeyCall("ZSGetTimepiece", handle, "", KeyNeed::kPresent, [&](KeyCall& call) {
    if (time == nullptr) return kStatusBadArgument;
    *time = KeyClockNow(*call.key);
    return kStatusOk;
  });
}
