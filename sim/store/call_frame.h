// The frame of one call into a simulator library, the same for every wing
// (the vendor library, the SKF library, the key drive): one call at a time
// per process; a call that changes nothing runs on the document the process
// holds while no process has saved since, and every other call holds the
// store's lock from re-reading to saving; a pending fault is taken before
// any work; one line in the call log after the call, while the log is on.
// A store that cannot be used gives the wing's own statuses for it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "store/call_log.h"
#include "store/faults.h"
#include "store/store.h"

namespace sim {

// What a wing answers when the frame fails a call.
template <typename Status>
struct FrameFailures {
  Status unavailable;  // the store cannot be locked, read or written
  Status damaged;      // the store file is not a store document
};

// "reader, details", either alone when the other is empty: the log line's arguments.
std::string CallSummary(const std::string& reader, const std::string& details);

// The key in `reader` if it is still the one inserted as `insertId` and
// present (state 32); null otherwise.
Key* PresentKey(StoreDocument& doc, const std::string& reader, uint64_t insertId);

template <typename Status>
class CallFrame {
 public:
  // The body of a call; it sets `changed` when it changed the document.
  using Body = std::function<Status(StoreDocument& doc, bool& changed)>;
  // The reader whose faults apply to the call ("" for none).
  using ReaderOf = std::function<std::string(const StoreDocument& doc)>;
  // What a fault taken for the call makes of it; without one the fault's
  // status is the call's.
  using FaultAnswer = std::function<Status(StoreDocument& doc, ZSTATUS fault)>;

  // `loadedLine` and `unloadedLine` (or null): the log lines of the library's
  // load, before its first call, and of its unload after calls.
  explicit CallFrame(FrameFailures<Status> failures, std::wstring (*directory)() = DefaultStoreDirectory,
                     const char* loadedLine = nullptr, const char* unloadedLine = nullptr)
      : failures_(failures), directory_(directory), loadedLine_(loadedLine), unloadedLine_(unloadedLine) {}
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  // Held by the wing around a call and around its own handles.
  std::mutex& lock() { return lock_; }

  // This process's store.
  Store& store() {
    if (!store_) {
      store_ = std::make_unique<Store>(directory_());
      log_ = std::make_unique<CallLogWriter>(*store_);
    }
    return *store_;
  }

  // One call of `entry` (with the call lock held); `arguments` go into its log line.
  Status Run(const char* entry, const ReaderOf& readerOf, const std::string& arguments, bool changes,
             const Body& body, const FaultAnswer& faultAnswer = nullptr) {
    Store& store = this->store();
    Status status = failures_.unavailable;
    try {
      if (!changes && store.Current() && !FaultPending(store.doc(), entry, readerOf(store.doc())))
        status = ReadOnlyCall(store, body);
      else
        status = LockedCall(store, entry, readerOf, body, faultAnswer);
      if (store.doc().callLog) {
        if (loadUnlogged_ && loadedLine_ != nullptr) log_->Append(loadedLine_);
        log_->Append(FormatCallLine(entry, arguments, status));
      }
      loadUnlogged_ = false;
    } catch (...) {
      // Whatever the body changed in memory is not what the file says.
      store.Invalidate();
      status = failures_.unavailable;
    }
    return status;
  }

  // A call about one reader ("" for none): its faults apply, and the log
  // line's arguments are the reader, then `details`.
  Status Run(const char* entry, const std::string& reader, const std::string& details, bool changes,
             const Body& body) {
    return Run(entry, [&](const StoreDocument&) { return reader; }, CallSummary(reader, details), changes, body);
  }

  // A call on a handle this process does not know: framed like any other
  // (faults, the log line "invalid handle, <details>"), it gives `status`.
  Status RunOnUnknownHandle(const char* entry, const std::string& details, Status status) {
    return Run(entry, "", CallSummary("invalid handle", details), false,
               [status](StoreDocument&, bool&) { return status; });
  }

  // The library's load and unload (DllMain). Only a library that made calls
  // has its log open; one loaded and unloaded without a call logs neither line.
  void NoteLoaded() { loadUnlogged_ = true; }
  void NoteUnloaded() {
    if (log_ && unloadedLine_ != nullptr && !loadUnlogged_ && store_->doc().callLog) log_->Append(unloadedLine_);
  }

 private:
  // A call that changes nothing, on the document this process holds, which
  // no process has saved over since: no lock, no file access. A body that
  // changes the document here was not declared to: its change is dropped and
  // the call fails, so that a test finds it.
  Status ReadOnlyCall(Store& store, const Body& body) {
    bool changed = false;
    Status status = body(store.doc(), changed);
    if (!changed) return status;
    store.Invalidate();
    return failures_.unavailable;
  }

  // A call under the store's lock, from re-reading the document to saving it.
  Status LockedCall(Store& store, const char* entry, const ReaderOf& readerOf, const Body& body,
                    const FaultAnswer& faultAnswer) {
    StoreAccess access(store);
    if (access.result() == StoreResult::kCorrupt) {
      OutputDebugStringA(("tarvel-sim: the store is damaged: " + store.problem() + "\n").c_str());
      return failures_.damaged;
    }
    if (!access.ok()) return failures_.unavailable;
    bool changed = false;
    Status status;
    ZSTATUS fault = 0;
    if (TakeFault(access.doc(), entry, readerOf(access.doc()), &fault)) {
      changed = true;
      status = faultAnswer ? faultAnswer(access.doc(), fault) : static_cast<Status>(fault);
    } else {
      status = body(access.doc(), changed);
    }
    if (changed && access.Save() != StoreResult::kOk) status = failures_.unavailable;
    return status;
  }

  FrameFailures<Status> failures_;
  std::wstring (*directory_)();
  const char* loadedLine_;
  const char* unloadedLine_;
  std::mutex lock_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<CallLogWriter> log_;
  bool loadUnlogged_ = false;  // set at load; the first call logs the load before itself
};

}  // namespace sim
