// The device information and status methods through the loaded plug-in, on
// simulated keys, with the library calls the simulator logs.
#include <gmock/gmock.h>

#include "plugin_host.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr char kBadIndexText[] = "-2146434960";  // 0x80100070
constexpr char kNoKeyText[] = "-536739831";      // 0xE0020009

// Runs each test on the page's scriptable object, with no key inserted until the test calls
// InsertKey.
class DeviceInfoTest : public PluginHostTest {
 protected:
  void SetUp() override {
    // Has to run first, since the page used in the next line is the base class's. The fatal
    // assertion below ends the test before its body could use a null object.
    PluginHostTest::SetUp();
    object = page->Scriptable();
    ASSERT_NE(object, nullptr);
  }
  // The reader must exist before a key can go into it. The options are handed unchanged to the
  // simulator's "key insert", after the reader's name.
  void InsertKey(const std::string& reader, std::vector<std::string> options = {}) {
    Sim({"reader", "add", reader});
    std::vector<std::string> args = {"key", "insert", reader};
    args.insert(args.end(), options.begin(), options.end());
    Sim(args);
  }
  Returned Call(const std::string& method, const Args& args = Args()) { return browser.Invoke(object, method, args); }
  NPObject* object = nullptr;
};

}  // namespace

TEST_F(DeviceInfoTest, SizesAndProductCodeAsDecimalText) {
  InsertKey("Reader 0", {"--total", "65536", "--free", "4096", "--pcode", "12345"});
  EXPECT_EQ(Call("ZCOMGetTotalSize", Args().Int(0)), TextResult("65536"));
  EXPECT_EQ(Call("ZCOMGetFreeSize", Args().Int(0)), TextResult("4096"));
  EXPECT_EQ(Call("ZCOMGetPCode", Args().Int(0)), TextResult("12345"));
  // Drops the entries of the successful reads, so the empty log expected below speaks only for the
  // three refused calls.
  ClearSimLog();
  EXPECT_EQ(Call("ZCOMGetTotalSize", Args().Int(9)), TextResult(kBadIndexText));
  EXPECT_EQ(Call("ZCOMGetPCode", Args().Int(8)), TextResult(kBadIndexText));
  EXPECT_EQ(Call("ZCOMGetFreeSize"), TextResult(kBadIndexText));  // no index names no key
  EXPECT_THAT(SimLog(), IsEmpty());
  // Index 1 is in range but has no key, which gives a different status from an index out of range.
  // Index 5 is treated the same way in the serial test, while 8 is already refused.
  EXPECT_EQ(Call("ZCOMGetTotalSize", Args().Int(1)), TextResult(kNoKeyText));
}

TEST_F(DeviceInfoTest, DeviceCountIsAnIntegerAndAFailedListingThrows) {
  EXPECT_EQ(Call("GetDeviceCount"), IntegerResult(0));
  InsertKey("Reader 0");
  InsertKey("Reader 1");
  // A key inserted with this state is not counted: three readers hold keys, yet the count stays 2.
  InsertKey("Reader 2", {"--state", "16"});
  EXPECT_EQ(Call("GetDeviceCount"), IntegerResult(2));
  // Without --count the failure is used up by one call, so the count after it is 2 again.
  Sim({"fail", "ZSListReaders", "0x8010002E"});
  EXPECT_EQ(Call("GetDeviceCount"), FailedCall());
  EXPECT_EQ(Call("GetDeviceCount"), IntegerResult(2));
}

TEST_F(DeviceInfoTest, LabelReadsInTwoCallsOnOneSession) {
  InsertKey("Reader 0", {"--label", "张三的钥匙"});
  ClearSimLog();
  EXPECT_EQ(Call("ZCOMGetKeyLabel", Args().Int(0)), TextResult("张三的钥匙"));
  // The match is exact in order and number. Both label reads must fall between a single connect
  // and its disconnect, so an additional library call anywhere in the method breaks this test.
  EXPECT_THAT(SimLog(), ElementsAre("ZSListReaders()", "ZSListReaders()", "ZSGetDevState(Reader 0)",
                                    "ZSConnectDev(Reader 0)", "ZSReadLabel(Reader 0)", "ZSReadLabel(Reader 0)",
                                    "ZSDisconnectDev(Reader 0)"));
  // Armed for two calls because the method reads the label twice. The expected text is 0xE0000001
  // as a signed decimal.
  Sim({"fail", "ZSReadLabel", "0xE0000001", "--count", "2"});
  EXPECT_EQ(Call("ZCOMGetKeyLabel", Args().Int(0)), TextResult("-536870911"));
}

TEST_F(DeviceInfoTest, SerialTextsAndTheDsnText) {
  InsertKey("Reader 0", {"--serial", "0011223344AABBCC"});
  InsertKey("Reader 1", {"--serial", "FFEEDDCCBBAA9988"});
  // ";" stands only between serials, with none after the last, unlike the "|" of the container
  // list.
  EXPECT_EQ(Call("getKeySN"), TextResult("0011223344AABBCC;FFEEDDCCBBAA9988"));
  EXPECT_EQ(Call("ZCOMGetKeySerial", Args().Int(1)), TextResult("FFEEDDCCBBAA9988"));
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Str("ABC")), TextResult("0"));
  EXPECT_EQ(Call("ZCOMGetKeySerial", Args().Int(0)), TextResult("ABC"));
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Str(std::string(63, 'D'))), TextResult("0"));
  // The key index may also arrive as text.
  EXPECT_EQ(Call("ZCOMGetKeySerial", Args().Str("0")), TextResult(std::string(63, 'D')));
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(5).Str("ABC")), TextResult(kNoKeyText));

  // A failing serial read on the last present key makes the list its status.
  Sim({"fail", "ZSGetSerial", "0xE0000002", "--reader", "Reader 1"});
  EXPECT_EQ(Call("getKeySN"), TextResult("-536870910"));
  Sim({"fail", "ZSGetSerial", "0xE0000002", "--reader", "Reader 0"});
  // A failure on a key before the last only leaves that key out: Reader 1's serial stands alone,
  // with no leading ";". It also shows that the failure armed for Reader 1 was spent by the call
  // before.
  EXPECT_EQ(Call("getKeySN"), TextResult("FFEEDDCCBBAA9988"));
}

// Page texts arrive as UTF-8; the key keeps the machine's code page (GBK
// here), so a Chinese DSN text reads back as written and its 64-byte field
// bounds the GBK bytes: 31 characters fit, 32 do not.
TEST_F(DeviceInfoTest, ChineseDsnTextRoundTripsInTheKeysCodePage) {
  InsertKey("Reader 0");
  const std::string zhang = "\u5f20";  // one character, 3 bytes of UTF-8, 2 of GBK
  std::string fits;
  // 31 characters are 62 bytes of GBK but 93 of UTF-8, so a length check made before the
  // conversion would wrongly refuse this text. One more character makes 64 bytes, which leaves no
  // room for a terminator in the field.
  for (int i = 0; i < 31; ++i) fits += zhang;
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Str(fits)), TextResult("0"));
  EXPECT_EQ(Call("ZCOMGetKeySerial", Args().Int(0)), TextResult(fits));
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Str(fits + zhang)), TextResult("\u53c2\u6570\u9519\u8bef"));
  // The refused write must leave the earlier text on the key untouched.
  EXPECT_EQ(Call("ZCOMGetKeySerial", Args().Int(0)), TextResult(fits));
}

TEST_F(DeviceInfoTest, WorkStatusTellsWhetherKeyZeroIsPresent) {
  EXPECT_EQ(Call("CheckKeyWorkStatus"), TextResult("0"));
  InsertKey("Reader 0");
  // The index is ignored: no key has index 3, yet the answer is "1" because key zero is there.
  EXPECT_EQ(Call("CheckKeyWorkStatus", Args().Int(3)), TextResult("1"));
  // Only the key goes and the reader stays, so an empty reader has to count as no key.
  Sim({"key", "remove", "Reader 0"});
  EXPECT_EQ(Call("CheckKeyWorkStatus"), TextResult("0"));
}
