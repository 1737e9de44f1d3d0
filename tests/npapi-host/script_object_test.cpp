// The scriptable object in the loaded DLL: its hooks, property forwarding,
// the test method, names not offered, and the argument checks that answer
// before the key is touched.
#include <gmock/gmock.h>

#include "npapi/method_names.h"
#include "plugin_host.h"

using ::testing::IsEmpty;

namespace {

// Calls the scriptable object through its class hooks and through the fake browser, without a
// cached PIN. The tests separate three outcomes: a failed call for a name not offered, a
// successful call with no result, and a text that reports bad arguments. The call log serves as
// proof that a call was answered before it reached the key.
constexpr char kParameterError[] = "参数错误";
constexpr char kEnterString[] = "请输入字符串";

class ScriptObjectTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    object = page->Scriptable();
    ASSERT_NE(object, nullptr);
  }
  Returned Call(const std::string& method, const Args& args = Args()) { return browser.Invoke(object, method, args); }
  NPObject* object = nullptr;
};

}  // namespace

TEST_F(ScriptObjectTest, AnswersTheMethodsItOffersOnly) {
  for (const char* name : {"Func", "GetDeviceCount", "ZCOMGetKeyLabel", "ZCOMCheckUserPin", "getKeySN", "EnumKey"})
    EXPECT_TRUE(object->_class->hasMethod(object, browser.Id(name))) << name;
  EXPECT_FALSE(object->_class->hasMethod(object, browser.Id("ZCOMFormatKey")));
  // Method names are case-sensitive: "getKeySN" is offered above, "getkeysn" is not.
  EXPECT_FALSE(object->_class->hasMethod(object, browser.Id("getkeysn")));
  // Invoking a name directly must fail too, as a caller need not ask hasMethod first.
  for (const char* name : {"ZCOMFormatKey", "tarvel", "initKey", "ZCOMGetCertVersion", "getkeysn"})
    EXPECT_EQ(Call(name, Args().Int(0)), FailedCall()) << name;
  EXPECT_EQ(browser.InvokeDefault(object, Args().Str("x")), NoResult());
}

TEST_F(ScriptObjectTest, PropertiesAreThePageWindows) {
  browser.SetWindowProperty(page->npp(), "innerWidth", 1024);
  int32_t value = 0;
  EXPECT_TRUE(browser.HasProperty(object, "innerWidth"));
  ASSERT_TRUE(browser.GetIntProperty(object, "innerWidth", value));
  EXPECT_EQ(value, 1024);
  EXPECT_FALSE(browser.HasProperty(object, "nothing"));
  EXPECT_TRUE(browser.SetIntProperty(object, "written", 5));
  ASSERT_TRUE(browser.WindowProperty(page->npp(), "written", value));
  EXPECT_EQ(value, 5);

  // A second page does not see, nor change, the first one's window.
  PluginInstance other(browser);
  NPObject* otherObject = other.Scriptable();
  EXPECT_FALSE(browser.HasProperty(otherObject, "written"));
  EXPECT_TRUE(browser.SetIntProperty(otherObject, "written", 9));
  // The second page wrote 9 under the same name; reading 5 here shows that each instance forwards
  // to its own window.
  ASSERT_TRUE(browser.GetIntProperty(object, "written", value));
  EXPECT_EQ(value, 5);
}

TEST_F(ScriptObjectTest, FuncShowsAMessageBoxAndReturnsNothing) {
  // The watcher has to exist before the call: the message box holds up this thread until the
  // watcher's own thread clicks OK.
  MessageBoxWatcher watcher(u"func");
  EXPECT_EQ(Call("Func", Args().Int(1).Str("two")), NoResult());
  EXPECT_TRUE(watcher.Wait()) << "no message box \"func\" was shown";
  EXPECT_THAT(SimLog(), IsEmpty());
}

TEST_F(ScriptObjectTest, ArgumentChecksAnswerWithoutTheKey) {
  Sim({"reader", "add", "Reader 0"});
  Sim({"key", "insert", "Reader 0", "--user-pin", "11111111"});
  ClearSimLog();
  // An argument of the wrong type gets the "enter a string" text, while a missing or overlong one
  // gets the parameter error.
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(0).Int(11111111)), TextResult(kEnterString));
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(0)), TextResult(kParameterError));
  // The length is checked before the key is asked, so a 32-character PIN costs no PIN attempt.
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(0).Str(std::string(32, '1'))), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMChangeUserPin", Args().Int(0).Str("11111111")), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMUnlockUserPin", Args().Int(0).Str("x").Null()), TextResult(kEnterString));
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Str(std::string(64, 'S'))), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Dbl(1.0)), TextResult(kEnterString));
  EXPECT_THAT(SimLog(), IsEmpty());
  // These two calls come after the log check because they pass the argument checks. Here "-1" is
  // the answer for the right PIN and "0" the answer for failure, the reverse of methods that
  // return "0" on success.
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(0).Str("11111111")), TextResult("-1"));
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(8).Str("11111111")), TextResult("0"));
}
