#include "vendor/library_state.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "store/call_log.h"
#include "store/faults.h"
#include "store/library_lifetime.h"
#include "store/text.h"

namespace sim {

namespace {

// One call at a time in this process; the store's lock orders processes.
sim::LibraryLock g_callLock;
std::unique_ptr<Store> g_store;
std::unique_ptr<CallLogWriter> g_log;
std::map<uintptr_t, Session> g_sessions;
// Handles are never reused, so a closed handle stays invalid.
uintptr_t g_nextHandle = 0x5A530000;

std::string Summary(const std::string& reader, const std::string& details) {
  if (reader.empty()) return details;
  if (details.empty()) return reader;
  return reader + ", " + details;
}

// A call that changes nothing, on the document this process holds, which no
// process has saved over since: no lock, no file access. A body that changes
// the document here was not declared to: its change is dropped and the call
// fails, so that a test finds it.
template <typename Body>
ZSTATUS ReadOnlyCall(Store& store, Body&& body) {
  bool changed = false;
  ZSTATUS status = body(store.doc(), changed);
  if (!changed) return status;
  store.Invalidate();
  return kStatusStoreUnavailable;
}

// A call under the store's lock, from re-reading the document to saving it.
template <typename Body>
ZSTATUS LockedCall(Store& store, const char* entry, const std::string& reader, Body&& body) {
  StoreAccess access(store);
  if (access.result() == StoreResult::kCorrupt) {
    OutputDebugStringA(("tarvel-sim: the store is damaged: " + store.problem() + "\n").c_str());
    return kStatusStoreDamaged;
  }
  if (!access.ok()) return kStatusStoreUnavailable;
  bool changed = false;
  ZSTATUS status;
  if (TakeFault(access.doc(), entry, reader, &status))
    changed = true;
  else
    status = body(access.doc(), changed);
  if (changed && access.Save() != StoreResult::kOk) status = kStatusStoreUnavailable;
  return status;
}

// The frame around a body: store access, faults, saving, the log line.
template <typename Body>
ZSTATUS Frame(const char* entry, const std::string& reader, const std::string& details, bool changes, Body&& body) {
  Store& store = ProcessStore();
  ZSTATUS status = kStatusStoreUnavailable;
  try {
    if (!changes && store.Current() && !FaultPending(store.doc(), entry, reader))
      status = ReadOnlyCall(store, body);
    else
      status = LockedCall(store, entry, reader, body);
    if (store.doc().callLog) g_log->Append(FormatCallLine(entry, Summary(reader, details), status));
  } catch (...) {
    // Whatever the body changed in memory is not what the file says.
    store.Invalidate();
    status = kStatusStoreUnavailable;
  }
  return status;
}

}  // namespace

Store& ProcessStore() {
  if (!g_store) {
    g_store = std::make_unique<Store>(DefaultStoreDirectory());
    g_log = std::make_unique<CallLogWriter>(*g_store);
  }
  return *g_store;
}

ZSTATUS RunCall(const char* entry, const std::string& reader, const std::string& details,
                const std::function<ZSTATUS(Call&)>& body) {
  try {
    std::lock_guard<sim::LibraryLock> guard(g_callLock);
    return Frame(entry, reader, details, false, [&](StoreDocument& doc, bool&) {
      Call call{doc};
      return body(call);
    });
  } catch (...) {
    return kStatusStoreUnavailable;
  }
}

ZSTATUS RunKeyCall(const char* entry, ZHANDLE handle, const std::string& details, KeyNeed need,
                   const std::function<ZSTATUS(KeyCall&)>& body) {
  try {
    std::lock_guard<sim::LibraryLock> guard(g_callLock);
    auto found = g_sessions.find(reinterpret_cast<uintptr_t>(handle));
    if (found == g_sessions.end())
      return Frame(entry, "", Summary("invalid handle", details), false,
                   [](StoreDocument&, bool&) { return kStatusBadHandle; });
    Session& session = found->second;
    const std::string readerName = session.reader;  // the body may close the session
    bool changes = need == KeyNeed::kPresentToChange;
    return Frame(entry, readerName, details, changes, [&](StoreDocument& doc, bool& changed) {
      Reader* reader = doc.FindReader(session.reader);
      Key* key = nullptr;
      if (reader != nullptr && reader->state == kReaderStatePresent && reader->key &&
          reader->key->insertId == session.insertId)
        key = &*reader->key;
      if (key == nullptr && need != KeyNeed::kAny) return kStatusKeyRemoved;
      KeyCall call{doc, handle, session, key};
      ZSTATUS status = body(call);
      changed = changed || call.changed;
      return status;
    });
  } catch (...) {
    return kStatusStoreUnavailable;
  }
}

ZHANDLE OpenSession(const std::string& reader, uint64_t insertId) {
  g_nextHandle += 0x10;
  Session session;
  session.reader = reader;
  session.insertId = insertId;
  g_sessions[g_nextHandle] = session;
  return reinterpret_cast<ZHANDLE>(g_nextHandle);
}

void CloseSession(ZHANDLE handle) { g_sessions.erase(reinterpret_cast<uintptr_t>(handle)); }

bool OtherSessionInTransaction(ZHANDLE handle, const std::string& reader) {
  for (const auto& [other, session] : g_sessions)
    if (other != reinterpret_cast<uintptr_t>(handle) && session.reader == reader && session.transaction != nullptr)
      return true;
  return false;
}

std::optional<std::string> SessionReader(ZHANDLE handle) {
  std::lock_guard<sim::LibraryLock> guard(g_callLock);
  auto found = g_sessions.find(reinterpret_cast<uintptr_t>(handle));
  if (found == g_sessions.end()) return std::nullopt;
  return found->second.reader;
}

std::optional<std::string> TextArgument(const char* text, size_t limit) {
  if (text == nullptr) return std::nullopt;
  size_t length = strnlen(text, limit + 1);
  if (length > limit) return std::nullopt;
  return Utf8FromAnsi(std::string_view(text, length));
}

ZSTATUS WriteVariable(std::string_view bytes, char* buffer, uint32_t* length) {
  if (length == nullptr) return kStatusBadArgument;
  uint32_t needed = static_cast<uint32_t>(bytes.size());
  if (buffer == nullptr) {
    *length = needed;
    return kStatusOk;
  }
  if (*length < needed) {
    *length = needed;
    return kStatusBufferTooSmall;
  }
  if (needed > 0) std::memcpy(buffer, bytes.data(), needed);
  *length = needed;
  return kStatusOk;
}

ZSTATUS WriteText(std::string_view text, char* buffer, uint32_t* length) {
  std::string terminated(text);
  terminated.push_back('\0');
  return WriteVariable(terminated, buffer, length);
}

}  // namespace sim

// What the static runtime keeps goes back when the library is unloaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) sim::LibraryAttached(module);
  if (reason == DLL_PROCESS_DETACH) sim::LibraryDetaching(reserved != nullptr);
  return TRUE;
}
