#include "tool/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "store/text.h"

namespace sim {

const std::wstring* CommandLine::Value(const wchar_t* option) const {
  auto found = values.find(option);
  return found == values.end() ? nullptr : &found->second;
}

int Fail(int exitStatus, const std::string& message) {
  std::fprintf(stderr, "tarvel-sim: %s\n", message.c_str());
  return exitStatus;
}

int StoreFailure(StoreResult result) { return Fail(kExitFailed, StoreResultText(result)); }

int StoreFailure(StoreAccess& access) {
  if (access.result() != StoreResult::kCorrupt || access.store().problem().empty()) return StoreFailure(access.result());
  return Fail(kExitFailed, std::string(StoreResultText(access.result())) + ": " + access.store().problem());
}

int SaveChanges(StoreAccess& access) {
  StoreResult saved = access.Save();
  return saved == StoreResult::kOk ? kExitOk : StoreFailure(saved);
}

std::optional<int64_t> ParseNumber(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  errno = 0;
  long long value;
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
    value = static_cast<long long>(std::wcstoull(begin + 2, &end, 16));
  else
    value = std::wcstoll(begin, &end, 10);
  if (errno != 0 || end == begin || *end != L'\0') return std::nullopt;
  return value;
}

bool Unsigned32(const CommandLine& line, const wchar_t* option, uint32_t* out, std::string* error) {
  const std::wstring* text = line.Value(option);
  if (text == nullptr) return true;
  std::optional<int64_t> value = ParseNumber(*text);
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) {
    *error = Utf8FromWide(option) + " needs a number 0..4294967295";
    return false;
  }
  *out = static_cast<uint32_t>(*value);
  return true;
}

std::optional<std::string> NarrowName(const std::wstring& name, size_t limit) {
  if (name.empty()) return std::nullopt;
  std::optional<std::string> ansi = AnsiFromWide(name);
  if (!ansi || ansi->size() > limit || ansi->find('\0') != std::string::npos) return std::nullopt;
  return Utf8FromWide(name);
}

std::string Quoted(const std::wstring& text) { return "\"" + Utf8FromWide(text) + "\""; }

}  // namespace sim
