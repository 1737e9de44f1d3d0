// For Windows tests that work against the simulated key: run tarvel-sim,
// load the simulated vendor library, read the call log. Header-only; the
// tests find tarvel-sim.exe and WUA41307.dll beside their own program (the
// build's bin folder), and the store in %TARVEL_SIM_HOME%.
//
//   simtest::Sim({L"reset"});
//   simtest::Sim({L"key", L"insert", L"Reader 0", L"--label", L"Mine"});
//   simtest::SimLibrary lib;                      // bin\WUA41307.dll
//   lib.api.ZSConnectDev("Reader 0", &handle);
//   EXPECT_THAT(simtest::CallLogLines(), Contains("ZSConnectDev(Reader 0) -> 0x00000000"));
#pragma once

#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "store/store.h"
#include "token/token_api.h"

namespace simtest {

inline std::wstring BinDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full = path;
  return full.substr(0, full.find_last_of(L'\\'));
}

// One argument quoted for a Windows command line (CommandLineToArgvW rules).
inline std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') quoted.append(backslashes * 2 + 1, L'\\');
    else quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

inline std::string ReadWholeFile(const std::wstring& path) {
  std::string text;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[16384];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// Writes `bytes` to a file of that name in the temporary folder; its path.
inline std::wstring WriteTempFile(const wchar_t* name, const std::string& bytes) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring path = std::wstring(temp) + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  return path;
}

struct SimResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;  // standard output (UTF-8)
  std::string err;  // standard error
};

// A started tarvel-sim; Finish() waits and collects what it wrote. Its
// standard input is the test's, or the file `inputPath` names.
class SimProcess {
 public:
  explicit SimProcess(std::initializer_list<std::wstring> args) : SimProcess(std::vector<std::wstring>(args)) {}
  explicit SimProcess(const std::vector<std::wstring>& args, const std::wstring& inputPath = L"") {
    static LONG counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t suffix[64];
    swprintf(suffix, 64, L"tarvel-sim-%lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&counter));
    outPath_ = std::wstring(temp) + suffix + L".out";
    errPath_ = std::wstring(temp) + suffix + L".err";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE in = inputPath.empty() ? nullptr
                                  : CreateFileW(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                                OPEN_EXISTING, 0, nullptr);
    std::wstring command = QuoteArgument(BinDirectory() + L"\\tarvel-sim.exe");
    for (const std::wstring& arg : args) command += L" " + QuoteArgument(arg);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in != nullptr ? in : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // Wine now and then refuses a start on a busy machine: a few attempts.
    for (int attempt = 0; attempt < 5 && process_ == nullptr; ++attempt) {
      if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
      } else {
        std::fprintf(stderr, "tarvel-sim did not start (error %lu), again\n", GetLastError());
        Sleep(100);
      }
    }
    CloseHandle(out);
    CloseHandle(err);
    if (in != nullptr && in != INVALID_HANDLE_VALUE) CloseHandle(in);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess() { Finish(); }

  SimResult Finish() {
    if (process_ != nullptr) {
      WaitForSingleObject(process_, 60000);
      GetExitCodeProcess(process_, &result_.exitCode);
      CloseHandle(process_);
      process_ = nullptr;
      result_.out = ReadWholeFile(outPath_);
      result_.err = ReadWholeFile(errPath_);
      DeleteFileW(outPath_.c_str());
      DeleteFileW(errPath_.c_str());
    }
    return result_;
  }

 private:
  HANDLE process_ = nullptr;
  std::wstring outPath_, errPath_;
  SimResult result_;
};

// Runs tarvel-sim and waits for it.
inline SimResult RunSim(std::initializer_list<std::wstring> args) { return SimProcess(args).Finish(); }

// Runs tarvel-sim; true when it exited 0. A failure shows what the tool said.
inline bool Sim(std::initializer_list<std::wstring> args) {
  SimResult result = RunSim(args);
  if (result.exitCode != 0)
    std::fprintf(stderr, "tarvel-sim exited %lu: %s%s\n", result.exitCode, result.out.c_str(), result.err.c_str());
  return result.exitCode == 0;
}

inline std::wstring StoreDirectory() { return sim::DefaultStoreDirectory(); }
inline std::string StoreFileText() { return ReadWholeFile(StoreDirectory() + L"\\store.json"); }
inline std::string CallLogText() { return ReadWholeFile(StoreDirectory() + L"\\calls.log"); }

// The call log's lines, without their line ends.
inline std::vector<std::string> CallLogLines() {
  std::vector<std::string> lines;
  std::string text = CallLogText();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The simulated vendor library, loaded from a path (default: beside the
// test program), with every export it has resolved into a CTokenApi table.
class SimLibrary {
 public:
  explicit SimLibrary(const std::wstring& path = BinDirectory() + L"\\WUA41307.dll") {
    module_ = LoadLibraryW(path.c_str());
    if (module_ == nullptr) return;
    void** slots = reinterpret_cast<void**>(&api);
    for (int i = 0; i < kTokenEntryPointCount; ++i)
      slots[i] = reinterpret_cast<void*>(GetProcAddress(module_, kTokenEntryPointNames[i]));
  }
  SimLibrary(const SimLibrary&) = delete;
  SimLibrary& operator=(const SimLibrary&) = delete;
  ~SimLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  bool loaded() const { return module_ != nullptr; }
  CTokenApi api{};

 private:
  HMODULE module_ = nullptr;
};

}  // namespace simtest
