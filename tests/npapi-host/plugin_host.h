// The test host: a small browser that loads the plug-in copy of the product
// (NPTarvel67093.dll beside this program) the way a Windows browser does,
// and drives it through tests/unit/fake_browser. The simulated key is managed
// with tarvel-sim.exe from the same folder.
//
// Tests derive from PluginHostTest:
//   TEST_F(PluginHostTest, X) {
//     Sim({"key", "insert", "Reader 0", "--total", "65536"});
//     EXPECT_EQ(page.Call("ZCOMGetTotalSize", Args().Int(0)), TextResult("65536"));
//     EXPECT_THAT(SimLog(), ElementsAre(...));
//   }
// Each test starts with an empty store (one reader-less machine), a fresh
// page with the plug-in instance in it, and an empty call log; at its end
// every result text must have been given back and every object released.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "fake_browser.h"

// The folder of this program, with a trailing backslash.
std::string HostDirectory();

// An export of the loaded plug-in (NPTarvel67093.dll), by name.
void* PluginExport(const char* name);
template <typename F>
F PluginExportAs(const char* name) {
  return reinterpret_cast<F>(PluginExport(name));
}

// Runs tarvel-sim.exe with the arguments (UTF-8); its exit code and output.
struct SimRun {
  int exitCode = -1;
  std::string output;
};
SimRun RunSim(const std::vector<std::string>& args);

// Clicks the OK button of the next message box that shows `text`, from a
// thread of its own; Wait() tells whether one was seen within the time.
class MessageBoxWatcher {
 public:
  explicit MessageBoxWatcher(std::u16string text);
  ~MessageBoxWatcher();
  bool Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A tarvel-sim command that must succeed.
  void Sim(const std::vector<std::string>& args);
  // The call log since the last clear, one line per library call, without
  // the status part (" -> 0x...") when statuses is false.
  std::vector<std::string> SimLog(bool statuses = false);
  void ClearSimLog();

  FakeBrowser& browser = FakeBrowser::Get();
  std::unique_ptr<PluginInstance> page;
};

// A page with one key in Reader 0 whose user PIN, given by the derived test,
// is in the library's cache: changes pass the gate without a dialog. The call
// log starts empty after that.
class CachedPinTest : public PluginHostTest {
 protected:
  explicit CachedPinTest(const char* userPin) : userPin_(userPin) {}
  void SetUp() override;
  Returned Call(const std::string& method, const Args& args) { return browser.Invoke(object, method, args); }
  NPObject* object = nullptr;

 private:
  const char* userPin_;
};
