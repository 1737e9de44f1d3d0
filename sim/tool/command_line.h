// What the commands of tarvel-sim share: the parsed command line, exit
// statuses, reading numbers and names from arguments, and reporting a
// failure. Values of PIN options are never echoed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/store.h"

namespace sim {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the store refused or could not do it
constexpr int kExitUsage = 2;   // the command line is wrong

constexpr uint32_t kEmptyReaderState = 0;

struct CommandLine {
  std::vector<std::wstring> positional;         // the words after the command's own words
  std::map<std::wstring, std::wstring> values;  // "--label" -> its value
  std::set<std::wstring> flags;                 // "--clear"

  const std::wstring* Value(const wchar_t* option) const;
  bool Has(const wchar_t* flag) const { return flags.count(flag) != 0; }
};

// Writes "tarvel-sim: message" to standard error; gives `exitStatus`.
int Fail(int exitStatus, const std::string& message);
int StoreFailure(StoreResult result);
// The same for a failed access, naming what is wrong with a damaged store.
int StoreFailure(StoreAccess& access);
// Saves the document; kExitOk, or the failure reported.
int SaveChanges(StoreAccess& access);

// Decimal (may be negative) or 0x hex; nothing when malformed.
std::optional<int64_t> ParseNumber(const std::wstring& text);
// A 32-bit unsigned option value, left as it is when the option is absent;
// false (with a message) when malformed.
bool Unsigned32(const CommandLine& line, const wchar_t* option, uint32_t* out, std::string* error);
// A name of narrow text of at most `limit` bytes in the ANSI code page, as UTF-8.
std::optional<std::string> NarrowName(const std::wstring& name, size_t limit);
// An argument in double quotes, for messages.
std::string Quoted(const std::wstring& text);
// The whole file of 1 to `limit` bytes; nothing when it cannot be read, is
// empty or is larger.
std::optional<std::string> ReadInputFile(const std::wstring& path, uint32_t limit);
// The first line of a file, or of standard input for "-" (a secret: the
// caller wipes it), without its line end, as the wide text of its UTF-8;
// nothing when it cannot be read or the line is over 1024 bytes.
std::optional<std::wstring> ReadSecretLine(const std::wstring& path);

}  // namespace sim
