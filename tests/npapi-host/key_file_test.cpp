// Key files through the loaded plug-in on a simulated key: each right with
// right and wrong PINs, the argument checks and "%d" status texts, the
// limits, and content written through one front-end and read through the
// other: the ActiveX object is made from the same DLL's class factory in
// this process, so both work on one store.
#include <gmock/gmock.h>

#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace {

constexpr char kUserPin[] = "tvF16180339";
constexpr char kSoPin[] = "tvG14142135";
constexpr char kWrongPin[] = "tvH00000000";
constexpr char kParameterError[] = "参数错误";
constexpr char kPinNotAString[] = "PIN码输入字符串";
constexpr char kContentNotAString[] = "输入写入的字符串";
constexpr char kNoKey[] = "-536739831";         // 0xE0020009
constexpr char kWrongPinStatus[] = "-1610547193";  // the simulated key's wrong PIN, 0xA0010007
constexpr char kNotFound[] = "-1610547190";     // no such file, 0xA001000A
constexpr char kOutOfRange[] = "-1610547180";   // 0xA0010014

// {C9AE6131-B124-43DD-89A4-CF9C91E0BAF4}, the ZTarvel class.
constexpr CLSID kZTarvelClass = {0xC9AE6131, 0xB124, 0x43DD, {0x89, 0xA4, 0xCF, 0x9C, 0x91, 0xE0, 0xBA, 0xF4}};

std::wstring Wide(const std::string& utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// One script argument of the ActiveX object's methods.
struct ComArg {
  bool text;
  LONG number;
  std::wstring string;
};
ComArg Num(LONG value) { return {false, value, {}}; }
ComArg Str(const std::string& utf8) { return {true, 0, Wide(utf8)}; }

// The ActiveX object of the loaded DLL, called by name through IDispatch as
// a script calls it.
class ActiveXObject {
 public:
  ActiveXObject() {
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto getClassObject = PluginExportAs<GetClassObjectFn>("DllGetClassObject");
    IClassFactory* factory = nullptr;
    if (getClassObject == nullptr ||
        FAILED(getClassObject(kZTarvelClass, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
      return;
    factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object_));
    factory->Release();
  }
  ActiveXObject(const ActiveXObject&) = delete;
  ActiveXObject& operator=(const ActiveXObject&) = delete;
  ~ActiveXObject() {
    if (object_ != nullptr) object_->Release();
  }
  bool ok() const { return object_ != nullptr; }

  // The result as the script sees it: a long, or a text (UTF-16).
  VARIANT Call(const wchar_t* method, const std::vector<ComArg>& args) {
    VARIANT result;
    VariantInit(&result);
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(method);
    if (FAILED(object_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) return result;
    std::vector<VARIANT> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {  // the last argument first
      VARIANT& value = values[args.size() - 1 - i];
      VariantInit(&value);
      if (args[i].text) {
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocStringLen(args[i].string.data(), static_cast<UINT>(args[i].string.size()));
      } else {
        value.vt = VT_I4;
        value.lVal = args[i].number;
      }
    }
    DISPPARAMS params = {values.data(), nullptr, static_cast<UINT>(values.size()), 0};
    object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    for (VARIANT& value : values) VariantClear(&value);
    return result;
  }
  LONG Number(const wchar_t* method, const std::vector<ComArg>& args) {
    VARIANT result = Call(method, args);
    LONG value = result.vt == VT_I4 ? result.lVal : -12345;
    VariantClear(&result);
    return value;
  }
  std::wstring Text(const wchar_t* method, const std::vector<ComArg>& args) {
    VARIANT result = Call(method, args);
    std::wstring text = result.vt == VT_BSTR && result.bstrVal != nullptr
                            ? std::wstring(result.bstrVal, SysStringLen(result.bstrVal))
                            : std::wstring(L"<no text>");
    VariantClear(&result);
    return text;
  }

 private:
  IDispatch* object_ = nullptr;
};

class KeyFileMethodsTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    Sim({"reader", "add", "Reader 0"});
    Sim({"key", "insert", "Reader 0", "--user-pin", kUserPin, "--so-pin", kSoPin});
    ClearSimLog();
    object = page->Scriptable();
    ASSERT_NE(object, nullptr);
  }
  void TearDown() override {
    std::vector<std::string> log = SimLog();
    auto count = [&](const char* entry) {
      return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(entry, 0) == 0; });
    };
    EXPECT_EQ(count("ZSConnectDev("), count("ZSDisconnectDev(")) << "a session was left open";
    for (const std::string& line : log) {
      EXPECT_EQ(line.find(kUserPin), std::string::npos);
      EXPECT_EQ(line.find(kSoPin), std::string::npos);
    }
    PluginHostTest::TearDown();
  }
  Returned Call(const std::string& method, const Args& args) { return browser.Invoke(object, method, args); }
  std::string FileBytes(const char* id) {
    SimRun run = RunSim({"file", "show", "Reader 0", id});
    return run.output.substr(0, run.output.find_first_of("\r\n"));
  }
  NPObject* object = nullptr;
};

TEST_F(KeyFileMethodsTest, EachRightWithItsPin) {
  struct Case {
    int right;
    const char* pin;  // null: no PIN asked
  };
  int id = 20;
  for (const Case& c : {Case{0, nullptr}, Case{1, kSoPin}, Case{2, kUserPin}, Case{3, nullptr}}) {
    SCOPED_TRACE(c.right);
    ++id;
    EXPECT_EQ(Call("ZCOMCreateFile", Args().Int(0).Int(id).Int(c.right).Int(16)), TextResult("0"));
    EXPECT_EQ(Call("ZCOMGetFileSize", Args().Int(0).Int(id)), TextResult("16"));
    const char* pin = c.pin != nullptr ? c.pin : "";
    if (c.pin != nullptr) {
      EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(id).Str(kWrongPin).Int(0).Str("data")),
                TextResult(kWrongPinStatus));
      EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(id).Str(kWrongPin).Int(0).Int(4)), TextResult(kWrongPinStatus));
      EXPECT_EQ(Call("ZCOMDelFile", Args().Int(0).Int(id).Str(kWrongPin)), TextResult(kWrongPinStatus));
    } else {
      EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(id).Str(kWrongPin).Int(0).Str("free")), TextResult("0"));
    }
    EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(id).Str(pin).Int(0).Str("data")), TextResult("0"));
    EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(id).Str(pin).Int(0).Int(4)), TextResult("data"));
    EXPECT_EQ(Call("ZCOMDelFile", Args().Int(0).Int(id).Str(pin)), TextResult("0"));
    EXPECT_EQ(Call("ZCOMGetFileSize", Args().Int(0).Int(id)), TextResult(kNotFound));
  }
}

TEST_F(KeyFileMethodsTest, ArgumentChecks) {
  EXPECT_EQ(Call("ZCOMCreateFile", Args().Int(0).Int(1).Int(0)), TextResult(""));
  EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(1).Str("").Int(0)), TextResult(""));
  EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(1).Str("").Int(0)), FailedCall());
  EXPECT_EQ(Call("ZCOMDelFile", Args().Int(0).Int(1)), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMGetFileSize", Args().Int(0)), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(1).Int(5).Int(0).Str("x")), TextResult(kPinNotAString));
  EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(1).Str("").Int(0).Int(7)), TextResult(kContentNotAString));
  EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(1).Null().Int(0).Int(1)), TextResult(kPinNotAString));
  EXPECT_EQ(Call("ZCOMDelFile", Args().Int(0).Int(1).Int(3)), TextResult(kPinNotAString));
  // A PIN past its 32-byte field: refused as a wrong count would be.
  const std::string longPin(32, 'p');
  EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(1).Str(longPin).Int(0).Str("x")), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMDelFile", Args().Int(0).Int(1).Str(longPin)), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(1).Str(longPin).Int(0).Int(1)), FailedCall());
  EXPECT_THAT(SimLog(), ::testing::IsEmpty());
}

TEST_F(KeyFileMethodsTest, NumbersAsTextsAndOffsets) {
  EXPECT_EQ(Call("ZCOMCreateFile", Args().Str("0").Str(" 12abc").Str("2").Str("10")), TextResult("0"));
  EXPECT_THAT(RunSim({"file", "list", "Reader 0"}).output, ::testing::HasSubstr("12  10 bytes  rights 2,2,2"));
  ClearSimLog();
  EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(12).Str(kUserPin).Int(4).Str("abc")), TextResult("0"));
  EXPECT_THAT(SimLog(true), ::testing::Contains("ZSWriteFile(Reader 0, 12, 4, 3) -> 0x00000000"));
  EXPECT_EQ(FileBytes("12"), "00000000616263000000");
  EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(12).Str(kUserPin).Str("4").Str("3")), TextResult("abc"));
}

TEST_F(KeyFileMethodsTest, LimitsAndFailures) {
  EXPECT_EQ(Call("ZCOMCreateFile", Args().Int(0).Int(3).Int(0).Int(8)), TextResult("0"));
  EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(3).Str("").Int(6).Str("abc")), TextResult(kOutOfRange));
  EXPECT_EQ(FileBytes("3"), "0000000000000000");
  ClearSimLog();
  // Refused before the key, in the form of the method's wrong count.
  EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(3).Str("").Int(0).Int(3072)), FailedCall());
  EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(3).Str("").Int(-1).Int(2)), FailedCall());
  EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(3).Str("").Int(-4).Str("abc")), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMCreateFile", Args().Int(0).Int(4).Int(0).Int(-8)), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(3).Str(std::string("\0", 1)).Int(0).Str("abc")),
            TextResult(kParameterError));
  EXPECT_THAT(SimLog(), ::testing::IsEmpty());
  EXPECT_EQ(Call("ZCOMReadFile", Args().Int(3).Int(3).Str("").Int(0).Int(1)), TextResult(kNoKey));
  EXPECT_EQ(Call("ZCOMGetFileSize", Args().Int(3).Int(3)), TextResult(kNoKey));
  EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(9).Str("").Int(0).Int(1)), TextResult(kNotFound));
}

// What one front-end writes the other reads, non-ASCII text included.
TEST_F(KeyFileMethodsTest, ContentRoundTripsBetweenTheFrontEnds) {
  HRESULT initialized = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    ActiveXObject activeX;
    ASSERT_TRUE(activeX.ok());
    const std::string text = "中文密钥 key";  // 12 bytes in code page 936
    EXPECT_EQ(Call("ZCOMCreateFile", Args().Int(0).Int(30).Int(2).Int(12)), TextResult("0"));
    EXPECT_EQ(Call("ZCOMWriteFile", Args().Int(0).Int(30).Str(kUserPin).Int(0).Str(text)), TextResult("0"));
    EXPECT_EQ(FileBytes("30"), "D6D0CEC4C3DCD4BF206B6579");
    EXPECT_EQ(activeX.Text(L"ZCOMReadFile", {Num(0), Num(30), Str(kUserPin), Num(0), Num(12)}), Wide(text));
    EXPECT_EQ(activeX.Number(L"ZCOMGetFileSize", {Num(0), Num(30)}), 12);

    const std::string other = "张三 Ω";  // the Greek letter has a GBK form too
    EXPECT_EQ(activeX.Number(L"ZCOMCreateFile", {Num(0), Num(31), Num(1), Num(8)}), 0);
    EXPECT_EQ(activeX.Number(L"ZCOMWriteFile", {Num(0), Num(31), Str(kSoPin), Num(0), Str(other)}), 0);
    EXPECT_EQ(Call("ZCOMReadFile", Args().Int(0).Int(31).Str(kSoPin).Int(0).Int(8)), TextResult(other));
    EXPECT_EQ(Call("ZCOMDelFile", Args().Int(0).Int(31).Str(kSoPin)), TextResult("0"));
    EXPECT_EQ(activeX.Number(L"ZCOMGetFileSize", {Num(0), Num(31)}), static_cast<LONG>(0xA001000Au));
  }
  if (SUCCEEDED(initialized)) CoUninitialize();
}

}  // namespace
