// tarvel-sim fail: entry points told to fail (and fail --clear); fail --list
// prints the names a fault may take.
#include "tool/commands.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "store/drive_names.h"
#include "store/entry_names.h"
#include "store/faults.h"
#include "store/text.h"

namespace sim {

namespace {

// One name a line: the vendor library's entry points, the SKF library's, the key drive's requests.
int ListEntryNames() {
  std::string text;
  for (const char* name : kEntryNames) text += std::string(name) + "\n";
  for (const char* name : kSkfEntryNames) text += std::string(name) + "\n";
  for (const char* name : {kDriveIdentifyEntry, kDriveSendEntry, kDriveReceiveEntry}) text += std::string(name) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

}  // namespace

int CommandFail(Store& store, const CommandLine& line) {
  if (line.Has(L"--list")) {
    if (!line.positional.empty() || !line.values.empty() || line.Has(L"--clear"))
      return Fail(kExitUsage, "fail --list takes nothing else");
    return ListEntryNames();
  }
  if (line.Has(L"--clear")) {
    if (!line.positional.empty() || !line.values.empty()) return Fail(kExitUsage, "fail --clear takes nothing else");
    StoreAccess access(store);
    if (!access.ok()) return StoreFailure(access);
    access.doc().faults.clear();
    return SaveChanges(access);
  }
  if (line.positional.size() != 2) return Fail(kExitUsage, "usage: fail ENTRY STATUS [--reader R] [--count N]");
  Fault fault;
  fault.entry = Utf8FromWide(line.positional[0]);
  if (!IsEntryName(fault.entry) && !IsDriveEntryName(fault.entry)) return Fail(kExitUsage, "no entry point " + Quoted(line.positional[0]) + " (tarvel-sim fail --list names them)");
  std::optional<int64_t> status = ParseNumber(line.positional[1]);
  if (!status || *status < INT32_MIN || *status > 0xFFFFFFFFll)
    return Fail(kExitUsage, "the status is a 32-bit number (decimal, negative decimal or 0x hex)");
  fault.status = static_cast<uint32_t>(*status);
  if (const std::wstring* reader = line.Value(L"--reader")) fault.reader = Utf8FromWide(*reader);
  if (const std::wstring* count = line.Value(L"--count")) {
    std::optional<int64_t> value = ParseNumber(*count);
    if (!value || (*value < 1 && *value != kFaultForever) || *value > INT32_MAX)
      return Fail(kExitUsage, "--count needs a number of at least 1, or -1 for every call");
    fault.remaining = static_cast<int32_t>(*value);
  }
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  access.doc().faults.push_back(fault);
  return SaveChanges(access);
}

}  // namespace sim
