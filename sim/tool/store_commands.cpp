// tarvel-sim reset and list: the store as a whole.
#include "tool/commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/call_log.h"
#include "store/key_clock.h"
#include "store/text.h"

namespace sim {

int CommandReset(Store& store, const CommandLine&) {
  StoreAccess access(store);
  if (access.result() == StoreResult::kLockTimeout) return StoreFailure(access);
  // Also the way out of a damaged store file: the save keeps it aside.
  access.doc() = StoreDocument{};
  int status = SaveChanges(access);
  if (!store.keptAside().empty())
    std::fprintf(stderr, "the damaged store was kept as %s\n", AnsiFromUtf8Lossy(Utf8FromWide(store.keptAside())).c_str());
  if (status == kExitOk && !ClearCallLog(store)) return Fail(kExitFailed, "the call log cannot be emptied");
  return status;
}

int CommandList(Store& store, const CommandLine&) {
  using nlohmann::json;
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  json readers = json::array();
  for (const Reader& reader : access.doc().readers) {
    json r = {{"name", reader.name}, {"state", reader.state}, {"key", nullptr}};
    if (reader.key) {
      const Key& key = *reader.key;
      json containers = json::array();
      for (const Container& container : key.containers) containers.push_back({{"name", container.name}});
      json files = json::array();
      for (const KeyFile& file : key.files)
        files.push_back({{"id", file.id}, {"size", file.size}, {"rights", {file.rights[0], file.rights[1], file.rights[2]}}});
      std::optional<std::string> dsn = Utf8FromAnsi(key.dsn);
      r["key"] = {{"serial", HexUpper(key.serial.data(), key.serial.size())},
                  {"label", key.label},
                  {"productCode", key.productCode},
                  {"totalSize", key.totalSize},
                  {"freeSize", key.freeSize},
                  {"dsn", dsn ? *dsn : std::string()},
                  {"dsnHex", HexUpper(key.dsn)},
                  {"userPinRetries", key.userPin.retriesLeft},
                  {"userPinRetryLimit", key.userPin.retryLimit},
                  {"soPinRetries", key.soPin.retriesLeft},
                  {"soPinRetryLimit", key.soPin.retryLimit},
                  {"containers", containers},
                  {"files", files},
                  {"driveId", key.driveId},
                  {"clock", FormatClockTime(KeyClockNow(key))},
                  {"clockHeld", key.clockHeld}};
    }
    readers.push_back(r);
  }
  json faults = json::array();
  for (const Fault& fault : access.doc().faults) {
    char status[16];
    std::snprintf(status, sizeof(status), "0x%08X", static_cast<unsigned>(fault.status));
    faults.push_back({{"entry", fault.entry},
                      {"status", status},
                      {"reader", fault.reader.empty() ? json(nullptr) : json(fault.reader)},
                      {"remaining", fault.remaining}});
  }
  json drives = json::array();
  for (const Drive& drive : access.doc().drives)
    drives.push_back({{"letter", std::string(1, drive.letter) + ":"},
                      {"reader", drive.reader.empty() ? json(nullptr) : json(drive.reader)}});
  json listed = {{"readers", readers},
                 {"faults", faults},
                 {"callLog", access.doc().callLog ? "on" : "off"},
                 {"drives", drives}};
  std::string text = listed.dump(2) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

}  // namespace sim
