// Test programs that start another program and read what it printed: the
// dialog answerer, a copy of the test program under another name.
#pragma once

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

// The folder of the running program, without a trailing backslash.
std::wstring ProgramDirectory();

struct ProcessResult {
  std::string output;
  DWORD exitCode = 0xFFFFFFFF;
};

// A program started in the background with its standard output captured.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::wstring& commandLine, const char* answerText = nullptr) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd_, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    if (answerText != nullptr) SetEnvironmentVariableA("DIALOG_ANSWER_TEXT", answerText);
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info_);
    SetEnvironmentVariableA("DIALOG_ANSWER_TEXT", nullptr);
    CloseHandle(writeEnd);
    reader_ = std::thread([this] {
      char buffer[512];
      DWORD read = 0;
      while (ReadFile(readEnd_, buffer, sizeof(buffer), &read, nullptr) && read > 0) output_.append(buffer, read);
    });
  }
  ~BackgroundProcess() {
    Finish(0);
    CloseHandle(readEnd_);
  }

  bool started() const { return started_ != FALSE; }

  ProcessResult Finish(DWORD waitMs = 60000) {
    ProcessResult result;
    if (started_) {
      if (WaitForSingleObject(info_.hProcess, waitMs) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 99);
      WaitForSingleObject(info_.hProcess, INFINITE);
      GetExitCodeProcess(info_.hProcess, &exitCode_);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
      started_ = FALSE;
    }
    if (reader_.joinable()) reader_.join();
    result.output = output_;
    result.exitCode = exitCode_;
    return result;
  }

 private:
  BOOL started_ = FALSE;
  PROCESS_INFORMATION info_ = {};
  HANDLE readEnd_ = nullptr;
  std::thread reader_;
  std::string output_;
  DWORD exitCode_ = 0xFFFFFFFF;
};
