#include "tool/command_line.h"

#include <windows.h>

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

std::optional<std::string> ReadInputFile(const std::wstring& path, uint32_t limit) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= limit) {
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) && got == data.size())
      bytes = std::move(data);
  }
  CloseHandle(file);
  return bytes;
}

namespace {

constexpr size_t kMaxSecretLine = 1024;  // bytes; longer than any password a PKCS#12 file has

}  // namespace

std::optional<std::wstring> ReadSecretLine(const std::wstring& path) {
  bool standardInput = path == L"-";
  HANDLE file = standardInput ? GetStdHandle(STD_INPUT_HANDLE)
                              : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return std::nullopt;
  // Byte by byte up to the line end: standard input may hold more after it.
  std::string line;
  bool ended = false;
  char byte = 0;
  DWORD got = 0;
  while (line.size() <= kMaxSecretLine && ReadFile(file, &byte, 1, &got, nullptr) && got == 1) {
    if (byte == '\n') {
      ended = true;
      break;
    }
    line += byte;
  }
  byte = 0;
  if (!standardInput) CloseHandle(file);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::optional<std::wstring> text;
  if (line.size() <= kMaxSecretLine && (ended || !line.empty())) text = WideFromUtf8(line);
  Wipe(line);
  return text;
}

}  // namespace sim
