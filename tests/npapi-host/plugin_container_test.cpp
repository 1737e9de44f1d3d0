// The PIN dialog reached from the plug-in in the browser's out-of-process
// plug-in host: this program runs again as Plugin-Container.exe beside the
// plug-in, and a change of a container asks for the user PIN. The dialog must
// come to the front with the focus in its PIN box, and the probe box it uses
// to get there must be gone afterwards.
#include <gmock/gmock.h>

#include <windows.h>

#include "plugin_host.h"
#include "support/background_process.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr char kUserPin[] = "tvK27182818";
constexpr char kChildVariable[] = "NPAPI_HOST_PLUGIN_CONTAINER";

TEST(PluginContainerHost, DialogComesToTheFrontWithTheFocusInThePinBox) {
  if (GetEnvironmentVariableA("DISPLAY", nullptr, 0) == 0) GTEST_SKIP() << "needs a display";
  if (GetEnvironmentVariableA(kChildVariable, nullptr, 0) > 0) GTEST_SKIP() << "the child's own copy";
  // The same folder: the plug-in, the library and the tools are found beside it.
  std::wstring self = ProgramDirectory() + L"\\npapi_host_tests.exe";
  std::wstring host = ProgramDirectory() + L"\\Plugin-Container.exe";
  ASSERT_TRUE(CopyFileW(self.c_str(), host.c_str(), FALSE));
  SetEnvironmentVariableA(kChildVariable, "1");
  BackgroundProcess child(L"\"" + host + L"\" --gtest_filter=PluginContainerChild.*");
  SetEnvironmentVariableA(kChildVariable, nullptr);
  ProcessResult result = child.Finish(120000);
  DeleteFileW(host.c_str());
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  EXPECT_THAT(result.output, HasSubstr("[  PASSED  ] 1 test")) << result.output;
  EXPECT_THAT(result.output, Not(HasSubstr(kUserPin)));
}

class PluginContainerChild : public PluginHostTest {
 protected:
  void SetUp() override {
    if (GetEnvironmentVariableA(kChildVariable, nullptr, 0) == 0) GTEST_SKIP() << "runs as Plugin-Container.exe";
    PluginHostTest::SetUp();
  }
};

TEST_F(PluginContainerChild, ContainerChangeAsksForThePin) {
  Sim({"reader", "add", "Reader 0"});
  Sim({"key", "insert", "Reader 0", "--user-pin", kUserPin});
  NPObject* object = page->Scriptable();
  ASSERT_NE(object, nullptr);
  // Read the dialog well after the focus sequence has run.
  BackgroundProcess answerer(L"\"" + ProgramDirectory() + L"\\dialog-answer.exe\" type --settle 1500", kUserPin);
  ASSERT_TRUE(answerer.started());
  EXPECT_EQ(browser.Invoke(object, "ZCOMCreateContain", Args().Int(0).Str("c1")), TextResult("0"));
  ProcessResult answer = answerer.Finish();
  EXPECT_EQ(answer.exitCode, 0u) << answer.output;
  EXPECT_THAT(answer.output, HasSubstr("foreground yes"));
  EXPECT_THAT(answer.output, HasSubstr("focus 201"));
  EXPECT_THAT(answer.output, HasSubstr("closed yes"));
  EXPECT_EQ(FindWindowW(nullptr, L"test"), nullptr) << "the probe box is still open";
  EXPECT_EQ(browser.Invoke(object, "ZCOMListContainers", Args().Int(0)), TextResult("c1|"));
}

}  // namespace
