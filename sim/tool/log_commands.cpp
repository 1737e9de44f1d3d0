// tarvel-sim log: print or empty the call log.
#include "tool/commands.h"

#include <cstdio>
#include <string>

#include "store/call_log.h"

namespace sim {

int CommandLog(Store& store, const CommandLine& line) {
  if (!store.Lock()) return StoreFailure(StoreResult::kLockTimeout);
  int status = kExitOk;
  if (line.Has(L"--clear")) {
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

}  // namespace sim
