// tarvel-sim reader add and state: the virtual readers.
#include "tool/commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "store/key_rules.h"
#include "store/text.h"

namespace sim {

namespace {

bool ParseState(const std::wstring& text, uint32_t* state) {
  std::optional<int64_t> value = ParseNumber(text);
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) return false;
  *state = static_cast<uint32_t>(*value);
  return true;
}

}  // namespace

int CommandReaderAdd(Store& store, const CommandLine& line) {
  std::optional<std::string> name = NarrowName(line.positional[0], kMaxReaderName);
  if (!name) return Fail(kExitUsage, "a reader name is 1 to 63 bytes of ANSI text");
  uint32_t state = kEmptyReaderState;
  if (const std::wstring* text = line.Value(L"--state"); text != nullptr && !ParseState(*text, &state))
    return Fail(kExitUsage, "--state needs a number");
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  if (access.doc().FindReader(*name) != nullptr)
    return Fail(kExitFailed, "reader " + Quoted(line.positional[0]) + " exists already");
  access.doc().readers.push_back({*name, state, std::nullopt});
  return SaveChanges(access);
}

int CommandState(Store& store, const CommandLine& line) {
  uint32_t state = 0;
  if (!ParseState(line.positional[1], &state)) return Fail(kExitUsage, "the state is a number");
  StoreAccess access(store);
  if (!access.ok()) return StoreFailure(access);
  Reader* reader = access.doc().FindReader(Utf8FromWide(line.positional[0]));
  if (reader == nullptr) return Fail(kExitFailed, "no reader " + Quoted(line.positional[0]));
  reader->state = state;
  return SaveChanges(access);
}

}  // namespace sim
