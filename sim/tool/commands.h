// The commands of tarvel-sim. Each takes its parsed arguments and returns
// the exit status: 0 on success, otherwise it has written a message to
// standard error. Values of PIN options are never echoed.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/store.h"

namespace sim {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the store refused or could not do it
constexpr int kExitUsage = 2;   // the command line is wrong

struct CommandLine {
  std::vector<std::wstring> positional;         // the words after the command's own words
  std::map<std::wstring, std::wstring> values;  // "--label" -> its value
  std::set<std::wstring> flags;                 // "--clear"

  const std::wstring* Value(const wchar_t* option) const;
  bool Has(const wchar_t* flag) const { return flags.count(flag) != 0; }
};

int Fail(int exitStatus, const std::string& message);

int CommandReset(Store& store, const CommandLine& line);
int CommandReaderAdd(Store& store, const CommandLine& line);
int CommandKeyInsert(Store& store, CommandLine& line);  // wipes the PIN values it read
int CommandKeyRemove(Store& store, const CommandLine& line);
int CommandState(Store& store, const CommandLine& line);
int CommandList(Store& store, const CommandLine& line);
int CommandFail(Store& store, const CommandLine& line);
int CommandLog(Store& store, const CommandLine& line);
int CommandContainerAdd(Store& store, const CommandLine& line);

}  // namespace sim
