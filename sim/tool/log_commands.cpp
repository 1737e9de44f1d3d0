// tarvel-sim log: print or empty the call log, or turn it on or off.
#include "tool/commands.h"

#include <cstdio>
#include <string>

#include "store/call_log.h"

namespace sim {

namespace {

// The setting lives in the store document, so a library already loaded sees
// it at its next call, and it lasts until changed or reset.
int SetCallLog(Store& store, bool on) {
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  if (access.doc().callLog == on) return kExitOk;
  access.doc().callLog = on;
  return SaveChanges(access);
}

int PrintOrClear(Store& store, bool clear) {
  if (!store.Lock()) return StoreFailure(StoreResult::kLockTimeout);
  int status = kExitOk;
  if (clear) {
    if (!ClearCallLog(store)) status = Fail(kExitFailed, "the call log cannot be emptied");
  } else {
    std::string text;
    if (ReadCallLog(store, &text))
      std::fwrite(text.data(), 1, text.size(), stdout);
    else
      status = Fail(kExitFailed, "the call log cannot be read");
  }
  store.Unlock();
  return status;
}

}  // namespace

int CommandLog(Store& store, const CommandLine& line) {
  if (line.positional.empty()) return PrintOrClear(store, line.Has(L"--clear"));
  const std::wstring& setting = line.positional[0];
  if (line.positional.size() != 1 || line.Has(L"--clear") || (setting != L"on" && setting != L"off"))
    return Fail(kExitUsage, "usage: tarvel-sim log [--clear] | log on | log off");
  return SetCallLog(store, setting == L"on");
}

}  // namespace sim
