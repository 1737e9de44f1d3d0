// tarvel-sim container add: an empty container on a key.
#include "tool/commands.h"

#include <optional>
#include <string>

#include "store/key_rules.h"
#include "store/text.h"

namespace sim {

int CommandContainerAdd(Store& store, const CommandLine& line) {
  std::optional<std::string> name = NarrowName(line.positional[1], kMaxContainerName);
  if (!name) return Fail(kExitUsage, "a container name is 1 to 63 bytes of ANSI text");
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access.result());
  Reader* reader = access.doc().FindReader(Utf8FromWide(line.positional[0]));
  if (reader == nullptr || !reader->key)
    return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " holds no key");
  Key& key = *reader->key;
  if (key.FindContainer(*name) != nullptr)
    return Fail(kExitFailed, "container " + Quoted(line.positional[1]) + " exists already");
  if (key.containers.size() >= kMaxContainers) return Fail(kExitFailed, "the key holds 16 containers already");
  key.containers.push_back({*name});
  return SaveChanges(access);
}

}  // namespace sim
