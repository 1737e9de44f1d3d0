#include "zs/library_state.h"

#include <cstring>
#include <map>
#include <mutex>

#include "store/call_frame.h"
#include "store/text.h"

namespace sim {

namespace {

CallFrame<ZSTATUS>& Frame() {
  static CallFrame<ZSTATUS> frame({kStatusStoreUnavailable, kStatusStoreDamaged});
  return frame;
}

std::map<uintptr_t, Session> g_sessions;
// Handles are never reused, so a closed handle stays invalid.
uintptr_t g_nextHandle = 0x5A530000;

}  // namespace

Store& ProcessStore() { return Frame().store(); }

ZSTATUS RunCall(const char* entry, const std::string& reader, const std::string& details,
                const std::function<ZSTATUS(Call&)>& body) {
  try {
    std::lock_guard<std::mutex> guard(Frame().lock());
    return Frame().Run(entry, reader, details, false, [&](StoreDocument& doc, bool&) {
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
    std::lock_guard<std::mutex> guard(Frame().lock());
    auto found = g_sessions.find(reinterpret_cast<uintptr_t>(handle));
    if (found == g_sessions.end())
      return Frame().RunOnUnknownHandle(entry, details, kStatusBadHandle);
    Session& session = found->second;
    const std::string readerName = session.reader;  // the body may close the session
    bool changes = need == KeyNeed::kPresentToChange;
    return Frame().Run(entry, readerName, details, changes,
                       [&](StoreDocument& doc, bool& changed) {
                         Key* key = PresentKey(doc, session.reader, session.insertId);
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
  std::lock_guard<std::mutex> guard(Frame().lock());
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
