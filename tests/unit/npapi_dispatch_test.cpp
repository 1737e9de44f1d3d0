// The scriptable object's method dispatch: argument forms, counts, refused
// texts and result forms, through the plug-in's table on the fake key table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base64_text.h"
#include "fake_browser.h"
#include "fake_key_table.h"
#include "npapi/arguments.h"
#include "npapi/operation_binder.h"

using ::testing::IsEmpty;

namespace {

constexpr char kReader0[] = "Reader 0";
constexpr char kReader1[] = "Reader 1";
constexpr char kUserPin[] = "11111111";
constexpr char kSoPin[] = "88888888";
// Expected both for a wrong number of arguments and for a text too long for its field.
constexpr char kParameterError[] = "参数错误";
// Expected where a text argument is missing its string type, whatever value it holds.
constexpr char kEnterString[] = "请输入字符串";
// Statuses reach the page as signed 32-bit decimals: 0x80100070 less 2^32 is -2146434960.
constexpr char kBadIndexText[] = "-2146434960";   // 0x80100070
constexpr char kNoKeyText[] = "-536739831";       // 0xE0020009

// Each test loads the plug-in through its exported entry points, creates one page instance and
// calls methods on that page's object, as a browser would. TearDown then checks that memory,
// objects and key sessions were all given back, so each test below is also a leak test.
class DispatchTest : public KeyTableTest {
 protected:
  void SetUp() override {
    KeyTableTest::SetUp();
    // The fake browser is shared by all tests, so counts left by an earlier one must be cleared
    // before loading.
    browser.Reset();
    ASSERT_EQ(browser.Load(NP_GetEntryPoints, NP_Initialize), NPERR_NO_ERROR);
    page = std::make_unique<PluginInstance>(browser);
    object = page->Scriptable();
    ASSERT_NE(object, nullptr);
  }
  void TearDown() override {
    // The page must go first: while it lives it holds the scriptable object, and the counts below
    // could not be zero.
    page.reset();
    EXPECT_EQ(browser.LiveBlocks(), 0u) << "result texts not given back";
    EXPECT_EQ(browser.LiveObjects(), 0u);
    EXPECT_EQ(browser.badFrees, 0);
    EXPECT_EQ(browser.badReleases, 0);
    EXPECT_EQ(keys.OpenSessions(), 0);
    KeyTableTest::TearDown();
  }
  Returned Call(const std::string& method, const Args& args = Args()) { return browser.Invoke(object, method, args); }
  FakeKey& Key0() { return keys.KeyIn(kReader0); }

  FakeBrowser& browser = FakeBrowser::Get();
  std::unique_ptr<PluginInstance> page;
  // Not released by the fixture. It belongs to the page and must not be used after page.reset().
  NPObject* object = nullptr;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

}  // namespace

// --- reading numbers ---

// An operation that reports what it was given, in parameter order.
std::string boundCall;
// Writes its parameters into boundCall, so the test can see which argument landed in which
// parameter.
ops::TextOutcome RecordCall(int32_t first, ops::FrontEnd frontEnd, const char* second, int32_t third) {
  boundCall = std::to_string(first) + (frontEnd == ops::FrontEnd::kPlugin ? " plugin " : " activex ") + second +
              " " + std::to_string(third);
  // A negative status passed as unsigned: the reply must read "-5", not 4294967291.
  return ops::TextOutcome::Status(static_cast<ZSTATUS>(-5));
}

// Every run function answers an operation's refusal of its input, whatever
// the result form of its row.
ops::NumberOutcome RefuseNumber() { return ops::NumberOutcome::FailureStatus(kStatusInvalidArgument); }
ops::TextOutcome RefuseText() { return ops::TextOutcome::Status(kStatusInvalidArgument); }
int passes = 0;
ops::TextOutcome SizeThenRefuse() { return ++passes == 1 ? ops::TextOutcome::Text("ab") : RefuseText(); }

TEST(NpapiBinder, EveryRunFunctionAnswersARefusedInput) {
  using npapi::Reply;
  const struct {
    const char* what;
    Reply (*run)(const npapi::Arguments&);
  } runs[] = {
      {"number", npapi::Run<RefuseNumber, Reply::FromNumber>},
      {"integer", npapi::Run<RefuseNumber, Reply::IntegerOrFailure>},
      {"text", npapi::Run<RefuseText, Reply::FromText>},
      {"text in a field", npapi::Run<RefuseText, npapi::TextInField<32>>},
      {"allocating", npapi::RunOrAllocationError<RefuseText, Reply::FromText>},
      {"two passes, the first decides", npapi::RunTwoPasses<RefuseText, npapi::FirstPass::kDecides>},
      {"two passes, the first ignored", npapi::RunTwoPasses<RefuseText, npapi::FirstPass::kIgnored>},
      {"refused in the second pass", npapi::RunTwoPasses<SizeThenRefuse, npapi::FirstPass::kDecides>},
  };
  npapi::Arguments args;
  for (const auto& r : runs) EXPECT_EQ(r.run(args).kind(), Reply::Kind::kRefusedInput) << r.what;
  // Another failing status keeps its "%d" text.
  EXPECT_EQ((npapi::Run<RecordCall, Reply::FromText>(args).text()), "-5");
}

// RecordCall has four parameters but three argument slots are set: the binder supplies the
// FrontEnd itself, and it uses up no slot. Slot 1 therefore goes to the third parameter, and slot
// 2 to the fourth.
TEST(NpapiBinder, ParametersTakeTheArgumentsInOrder) {
  npapi::Arguments args;
  args.SetInteger(0, 7);
  args.SetText(1, "text", 4);
  args.SetInteger(2, -3);
  npapi::Reply reply = npapi::Run<RecordCall, npapi::Reply::FromText>(args);
  EXPECT_EQ(boundCall, "7 plugin text -3");
  EXPECT_EQ(reply.kind(), npapi::Reply::Kind::kUtf8Text);
  EXPECT_EQ(reply.text(), "-5");
}

// Leading white space is skipped, one sign is taken, and digits are read up to the first other
// character; no digits gives 0. Values beyond 32 bits stop at the nearest limit, so 2147483648
// reads as 2147483647.
TEST(NpapiArguments, DecimalReadingOfTexts) {
  struct Case {
    std::string text;
    int32_t expected;
  };
  // In the last row the literal is split because \02 would be a single octal escape. The text is
  // 4, NUL, 2 and reads as 4, not 42.
  const Case cases[] = {
      {"5", 5},
      {" 12abc", 12},
      {"\t\r\n\v\f 7", 7},
      {"-15", -15},
      {"+3", 3},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"--1", 0},
      {"- 1", 0},
      {"0x1F", 0},
      {"1 2", 1},
      {"007", 7},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"2147483648", std::numeric_limits<int32_t>::max()},
      {"99999999999999999999", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-99999999999999999999", std::numeric_limits<int32_t>::min()},
      {std::string("4\0" "2", 3), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(npapi::ReadDecimal(c.text.data(), c.text.size()), c.expected) << c.text;
  EXPECT_EQ(npapi::ReadDecimal("123", 2), 12);  // never beyond the stated length
}

// Doubles lose their fraction towards zero, so -3.9 gives -3. NaN and values out of range need
// their own handling, since converting them directly to int32_t is undefined in C++. Null, void
// and objects count as 0.
TEST(NpapiArguments, IntegerOfEachVariantType) {
  Args args;
  args.Int(-7).Dbl(3.9).Dbl(-3.9).Dbl(std::nan("")).Dbl(1e300).Dbl(-1e300).Bool(true).Bool(false).Null().Void();
  args.Obj(nullptr).Str(" 12abc").Str("");
  const int32_t expected[] = {-7, 3, -3, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                              1, 0, 0, 0, 0, 12, 0};
  // Must hold before the loop, which indexes expected by the number of arguments.
  ASSERT_EQ(args.size(), std::size(expected));
  for (uint32_t i = 0; i < args.size(); ++i) EXPECT_EQ(npapi::IntegerOf(args.data()[i]), expected[i]) << i;
}

TEST(NpapiArguments, FormsAreReadInOrderUntilTheFirstRefusal) {
  using namespace npapi;
  const ArgList forms = {Index(), Text(4), AnyText(kTextPinEnterString), Number(), SpecText()};
  const std::string longText(1000, 'L');
  {
    Arguments read;
    const ArgSpec* failed = nullptr;
    Args args;
    args.Str("2").Str("abc").Str(longText).Str(" 12abc").Str("1");
    ASSERT_EQ(ReadArguments(forms, args.data(), args.size(), read, failed), ReadStatus::kRead);
    EXPECT_EQ(read.Integer(0), 2);
    EXPECT_STREQ(read.Text(1), "abc");
    EXPECT_EQ(read.Text(2), longText);
    EXPECT_EQ(read.Integer(3), 12);
    EXPECT_EQ(read.Integer(4), 1);
  }
  struct Case {
    Args args;
    ReadStatus status;
    size_t failedAt;
  };
  Case cases[] = {
      {Args().Int(1).Str("abcd"), ReadStatus::kRefused, 1},        // Text(4) holds 3 bytes
      {Args().Int(1).Int(5), ReadStatus::kNotString, 1},
      {Args().Int(1).Str("abc").Null().Str("x"), ReadStatus::kNotString, 2},
      {Args().Int(1).Str("abc"), ReadStatus::kNotString, 2},       // missing text
      {Args().Int(1).Str("abcd").Int(5), ReadStatus::kRefused, 1},  // the first refusal decides
      // A NUL before the end would cut the C string the library reads.
      {Args().Int(1).Str(std::string("a\0c", 3)), ReadStatus::kRefused, 1},
      {Args().Int(1).Str(std::string("ab\0", 3)), ReadStatus::kRefused, 1},
      {Args().Int(1).Str("ab").Str(std::string("\0", 1) + longText), ReadStatus::kRefused, 2},
  };
  for (const Case& c : cases) {
    Arguments read;
    const ArgSpec* failed = nullptr;
    EXPECT_EQ(ReadArguments(forms, c.args.data(), c.args.size(), read, failed), c.status);
    EXPECT_EQ(failed, &forms.items[c.failedAt]);
  }
  {
    Arguments read;
    const ArgSpec* failed = nullptr;
    const ArgList index = {Index()};
    const ArgList text = {AnyText()};
    EXPECT_EQ(ReadArguments(index, nullptr, 0, read, failed), ReadStatus::kRead);
    EXPECT_EQ(read.Integer(0), kMissingIndex);
    EXPECT_EQ(ReadArguments(text, nullptr, 0, read, failed), ReadStatus::kNotString);
    EXPECT_STREQ(failed->notStringText, kTextEnterString);
  }
}

// --- device information, end to end on the fake key ---

TEST_F(DispatchTest, DeviceInformationResults) {
  keys.AddReader(kReader0);
  // State 0 means no key is present, so the device count below stays 1.
  keys.AddReader("Reader empty", 0);
  FakeKey& key = Key0();
  key.label = "张三的 key";  // the fake machine's code page is UTF-8
  key.totalSize = 65536;
  key.freeSize = 1024;
  key.pcode = 12345;

  // The count is an integer result, while the sizes and numbers below come back as decimal texts.
  EXPECT_EQ(Call("GetDeviceCount"), IntegerResult(1));
  EXPECT_EQ(Call("ZCOMGetKeyLabel", Args().Int(0)), TextResult("张三的 key"));
  EXPECT_EQ(Call("ZCOMGetPCode", Args().Int(0)), TextResult("12345"));
  EXPECT_EQ(Call("ZCOMGetTotalSize", Args().Int(0)), TextResult("65536"));
  EXPECT_EQ(Call("ZCOMGetFreeSize", Args().Int(0)), TextResult("1024"));
  EXPECT_EQ(Call("ZCOMGetKeySerial", Args().Int(0)), TextResult("123456789ABCDEF0"));
  // Takes no index and answers with the serial of the one key present.
  EXPECT_EQ(Call("getKeySN"), TextResult("123456789ABCDEF0"));
  EXPECT_EQ(Call("CheckKeyWorkStatus"), TextResult("1"));

  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Str("ABC")), TextResult("0"));
  // Looks at the key itself first, so the read after it cannot hide a write that went nowhere.
  EXPECT_EQ(key.dsn, "ABC");
  EXPECT_EQ(Call("ZCOMGetKeySerial", Args().Int(0)), TextResult("ABC"));
}

// 9, -1 and 8 lie outside the index range. Index 1 is within it but has no key, which is a
// different status.
TEST_F(DispatchTest, FailuresAreSignedStatusTexts) {
  keys.AddReader(kReader0);
  struct Case {
    const char* method;
    int32_t index;
    const char* expected;
  };
  for (const Case& c : {Case{"ZCOMGetTotalSize", 9, kBadIndexText}, Case{"ZCOMGetFreeSize", -1, kBadIndexText},
                        Case{"ZCOMGetPCode", 8, kBadIndexText}, Case{"ZCOMGetKeyLabel", 1, kNoKeyText},
                        Case{"ZCOMGetKeySerial", 1, kNoKeyText}})
    EXPECT_EQ(Call(c.method, Args().Int(c.index)), TextResult(c.expected)) << c.method;

  // 0xE0000001 less 2^32 is -536870911: the library's own status reaches the page as a signed
  // number.
  keys.Fail("ZSReadLabel", 0xE0000001u, "", -1);
  EXPECT_EQ(Call("ZCOMGetKeyLabel", Args().Int(0)), TextResult("-536870911"));
  keys.Fail("ZSWriteDSN", 0x80000002u);
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Str("ABC")), TextResult("-2147483646"));
}

// A failed listing makes the call itself fail, since a returned number could be taken for a count.
// CheckKeyWorkStatus answers "0" under the same failure.
TEST_F(DispatchTest, DeviceCountIsAnIntegerOrAFailedCall) {
  EXPECT_EQ(Call("GetDeviceCount"), IntegerResult(0));
  keys.AddReader(kReader0);
  keys.AddReader(kReader1);
  // A reader whose key is not recognised is left out, so the count is 2 of 3. The surplus
  // arguments in the next call are ignored, unlike those of the methods that take texts.
  keys.AddReader("Reader unknown key", kReaderStateUnrecognised);
  EXPECT_EQ(Call("GetDeviceCount", Args().Int(5).Str("ignored")), IntegerResult(2));
  keys.Fail("ZSListReaders", 0x0A000099u, "", -1);
  EXPECT_EQ(Call("GetDeviceCount"), FailedCall());
  EXPECT_EQ(Call("CheckKeyWorkStatus"), TextResult("0"));
}

// --- counts, argument forms and refused texts ---

TEST_F(DispatchTest, WrongCountsAnswerBeforeTheKeyIsTouched) {
  keys.AddReader(kReader0);
  struct Case {
    const char* method;
    Args args;
  };
  // One too few and one too many around the counts expected: two for checking a PIN and writing a
  // serial, three for changing or unlocking a PIN.
  Case cases[] = {
      {"ZCOMCheckUserPin", Args().Int(0)},
      {"ZCOMCheckUserPin", Args().Int(0).Str(kUserPin).Str("x")},
      {"ZCOMWriteKeySerial", Args()},
      {"ZCOMWriteKeySerial", Args().Int(0).Str("a").Str("b")},
      {"ZCOMChangeUserPin", Args().Int(0).Str(kUserPin)},
      {"ZCOMUnlockUserPin", Args().Int(0).Str(kSoPin).Str(kUserPin).Int(1)},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.method, c.args), TextResult(kParameterError)) << c.method;
  // The count must be checked before the key library is called; otherwise a malformed call could
  // use up a PIN try.
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

TEST_F(DispatchTest, TextArgumentsMustBeStrings) {
  keys.AddReader(kReader0);
  // The first entry has the digits of the right PIN, but as a number. It is refused, not
  // converted, unlike strings passed as an index.
  Args notStrings[] = {Args().Int(0).Int(11111111), Args().Int(0).Null(), Args().Int(0).Void(),
                       Args().Int(0).Dbl(1.5), Args().Int(0).Bool(true), Args().Int(0).Obj(object)};
  for (const Args& args : notStrings) EXPECT_EQ(Call("ZCOMCheckUserPin", args), TextResult(kEnterString));
  EXPECT_EQ(Call("ZCOMChangeUserPin", Args().Int(0).Str(kUserPin).Int(22222222)), TextResult(kEnterString));
  EXPECT_EQ(Call("ZCOMUnlockUserPin", Args().Int(0).Int(88888888).Int(22222222)), TextResult(kEnterString));
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Int(5)), TextResult(kEnterString));
  EXPECT_THAT(keys.Trace(), IsEmpty());
  // All 6 tries are left, so none of the refused calls reached the PIN check.
  EXPECT_EQ(Key0().userTriesLeft, 6);
}

// A serial field holds 63 characters and a PIN field 31, each with room for a NUL; 64 and 32 are
// the first lengths refused. The limit covers the later texts of a call too, as the long new PIN
// shows.
TEST_F(DispatchTest, TextsLongerThanTheirFieldAreRefused) {
  keys.AddReader(kReader0);
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Str(Repeat('S', 64))), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(0).Str(Repeat('1', 32))), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMChangeUserPin", Args().Int(0).Str(kUserPin).Str(Repeat('2', 1000))),
            TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMUnlockUserPin", Args().Int(0).Str(Repeat('8', 32)).Str("x")), TextResult(kParameterError));
  EXPECT_THAT(keys.Trace(), IsEmpty());

  // The longest texts that fit reach the key.
  EXPECT_EQ(Call("ZCOMWriteKeySerial", Args().Int(0).Str(Repeat('S', 63))), TextResult("0"));
  EXPECT_EQ(Key0().dsn, Repeat('S', 63));
  // "5" is the number of tries left out of 6: the 31 characters are a wrong PIN, and the answer
  // proves the key was asked.
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(0).Str(Repeat('1', 31))), TextResult("5"));
}

// A NUL before the end of a text would cut the C string the library reads:
// refused as a text wider than its field, with the wrong-count outcome.
TEST_F(DispatchTest, TextsHoldingANulAreRefused) {
  keys.AddReader(kReader0);
  const std::string pin = std::string(kUserPin) + '\0' + "junk";
  struct Case {
    const char* method;
    Args args;
    Returned expected;
  };
  Case cases[] = {
      {"ZCOMCheckUserPin", Args().Int(0).Str(pin), TextResult(kParameterError)},
      {"ZCOMCheckUserPin", Args().Int(0).Str(std::string(kUserPin) + '\0'), TextResult(kParameterError)},
      {"ZCOMChangeUserPin", Args().Int(0).Str(kUserPin).Str(std::string("2\0", 2)), TextResult(kParameterError)},
      {"ZCOMWriteKeySerial", Args().Int(0).Str(std::string("AB\0CD", 5)), TextResult(kParameterError)},
      {"ZCOMCreateContain", Args().Int(0).Str(std::string("c\0x", 3)), FailedCall()},
      {"ZCOMHashAlg", Args().Str(std::string("a\0b", 3)).Int(0x8004), FailedCall()},
      {"ZCOMWriteFile", Args().Int(0).Int(3).Str("").Int(0).Str(std::string("a\0b", 3)), TextResult(kParameterError)},
      {"ZCOMGetCertCN", Args().Str(std::string("\0", 1)), TextResult(kParameterError)},
      {"destoryKey", Args().Str(std::string("1234\0", 5)), FailedCall()},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.method, c.args), c.expected) << c.method;
  EXPECT_THAT(keys.Trace(), IsEmpty());
  EXPECT_EQ(Key0().userTriesLeft, 6);
  EXPECT_EQ(Key0().dsn, "");
}

// Input that an operation refuses before touching the key (the overlong-input
// status) takes the form of a text wider than its field, in every family:
// "参数错误" where the wrong count succeeds, a failed call with no result where
// it fails.
TEST_F(DispatchTest, InputAnOperationRefusesTakesTheWrongCountForm) {
  keys.AddReader(kReader0);
  const std::string past2048 = Base64Of(Repeat('x', 2049)), past4096 = Base64Of(Repeat('x', 4097));
  struct Case {
    const char* method;
    Args args;
    Returned expected;
  };
  Case cases[] = {
      {"ZCOMReadFile", Args().Int(0).Int(3).Str("").Int(0).Int(3072), FailedCall()},
      {"ZCOMReadFile", Args().Int(0).Int(3).Str("").Int(-1).Int(2), FailedCall()},
      {"ZCOMWriteFile", Args().Int(0).Int(3).Str("").Int(-4).Str("abc"), TextResult(kParameterError)},
      {"ZCOMCreateFile", Args().Int(0).Int(4).Int(0).Int(-8), TextResult(kParameterError)},
      {"ZCOMRSADeCrypt", Args().Int(0).Str("c1").Str("1").Str(past2048), FailedCall()},
      {"ZCOMRSAVerify", Args().Int(0).Str("c1").Str("1").Str(past2048), FailedCall()},
      {"ZCOMRSAVerifySoft", Args().Str(past4096).Str("AAAA"), FailedCall()},
      {"ZCOMRSAEncryptSoft", Args().Str("abc").Str(Repeat('A', 1368)), FailedCall()},
      {"ZCOMImportCertByData", Args().Int(0).Str("c1").Int(1).Str("pw").Str(Base64Of(Repeat('p', 3097))),
       FailedCall()},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.method, c.args), c.expected) << c.method;
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

TEST_F(DispatchTest, KeyIndexForms) {
  // Different sizes tell from the answer which key was chosen.
  keys.AddReader(kReader0).key.totalSize = 100;
  keys.AddReader(kReader1).key.totalSize = 200;
  struct Case {
    Args args;
    const char* expected;
  };
  // The number forms true, 1.0 and " 1abc" all select index 1. Null reads as 0 and selects the
  // first key, but leaving the index out is a bad index. A surplus argument is ignored.
  Case cases[] = {
      {Args().Int(1), "200"},     {Args().Dbl(1.0), "200"},        {Args().Str("1"), "200"},
      {Args().Str(" 1abc"), "200"}, {Args().Bool(true), "200"},    {Args().Null(), "100"},
      {Args().Int(0).Int(1), "100"}, {Args(), kBadIndexText},      // a missing index names no key
  };
  for (const Case& c : cases) EXPECT_EQ(Call("ZCOMGetTotalSize", c.args), TextResult(c.expected));
}

// --- PIN methods through the plug-in ---

TEST_F(DispatchTest, PinMethodResults) {
  keys.AddReader(kReader0);
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(0).Str(kUserPin)), TextResult("-1"));
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(0).Str("00000000")), TextResult("5"));
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(8).Str(kUserPin)), TextResult("0"));
  EXPECT_EQ(Call("ZCOMCheckUserPin", Args().Int(1).Str(kUserPin)), TextResult("0"));

  EXPECT_EQ(Call("ZCOMChangeUserPin", Args().Int(0).Str(kUserPin).Str("22223333")), TextResult("-1"));
  // The key's own PIN is read, since the reply alone does not show that the new one was stored.
  EXPECT_EQ(Key0().userPin, "22223333");
  EXPECT_EQ(Call("ZCOMChangeUserPin", Args().Int(1).Str("a").Str("b")), TextResult(kNoKeyText));
  // Unlocking needs the SO PIN and not the current user PIN, which by now is 22223333.
  EXPECT_EQ(Call("ZCOMUnlockUserPin", Args().Int(0).Str(kSoPin).Str("44445555")), TextResult("-1"));
  EXPECT_EQ(Key0().userPin, "44445555");
  EXPECT_EQ(Call("ZCOMUnlockUserPin", Args().Int(9).Str(kSoPin).Str("x")), TextResult(kBadIndexText));
}
