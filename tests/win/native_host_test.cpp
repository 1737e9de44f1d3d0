// tarvel-host.exe as the browser runs it: started with the extension's
// origin, fed length-prefixed JSON on standard input, answering on standard
// output, against the registered Tarvel.dll and the simulated key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/simulator.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Passed as the first command line argument; the host compares its caller with what it accepts, so
// a changed origin here makes it refuse to serve these tests.
const wchar_t kExtensionOrigin[] = L"chrome-extension://jdppejgichlpccbfhgdakfldfeefnfdp/";

// Puts four length bytes, lowest first, before the message. A message of 266 bytes (0x10A) gets
// the header 0A 01 00 00; the header itself is not counted.
std::string Frame(const std::string& message) {
  std::string frame;
  uint32_t length = static_cast<uint32_t>(message.size());
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return frame + message;
}

// The host with pipes on its standard input and output, as a browser starts it.
class HostProcess {
 public:
  explicit HostProcess(const std::wstring& callerArgs) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    CreatePipe(&childIn, &toHost_, &inherit, 0);
    CreatePipe(&fromHost_, &childOut, &inherit, 0);
    // Both ends of each pipe were created inheritable, but the child may get only its own. If it
    // inherited the write end of its input, closing toHost_ here would not give it an end of file
    // and it would wait forever.
    SetHandleInformation(toHost_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromHost_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessW may write into its command line, so it gets the buffer of a local string and
    // not a constant. The quotes keep a path with blanks together as one argument.
    std::wstring line = L"\"" + simtest::BinDirectory() + L"\\tarvel-host.exe\" " + callerArgs;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info_);
    // The child has its own copies by now. While this process kept childOut open, a read from
    // fromHost_ would not end when the host exits, and Receive could not report "<eof>".
    CloseHandle(childIn);
    CloseHandle(childOut);
  }
  // The input is closed first because that is what lets the host finish; waiting first would run
  // into the time limit. Both steps do nothing if the test has already taken them.
  ~HostProcess() {
    CloseInput();
    Wait();
    CloseHandle(fromHost_);
  }

  bool started() const { return started_ != FALSE; }

  void SendRaw(const std::string& bytes) {
    DWORD written = 0;
    // The result is not checked: a host that refuses its caller may be gone before the message is
    // written, and the tests then look at Receive and Wait.
    WriteFile(toHost_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  void Send(const std::string& message) { SendRaw(Frame(message)); }

  // The next answer, or "<eof>" when the host closed its output.
  std::string Receive() {
    unsigned char header[4];
    if (!ReadExactly(header, 4)) return "<eof>";
    // Unsigned bytes keep values from 128 up from turning negative, and the cast of the top byte
    // avoids shifting into the sign bit of an int.
    uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
    // Over 16 MiB the length is taken as a sign of stray output in the stream, and is refused
    // before any memory is allocated for it.
    if (length > (16u << 20)) return "<bad length>";
    std::string body(length, '\0');
    if (!ReadExactly(body.data(), length)) return "<eof>";
    return body;
  }

  std::string Call(const std::string& message) {
    Send(message);
    return Receive();
  }

  void CloseInput() {
    if (toHost_ != nullptr) CloseHandle(toHost_);
    // Clearing the handle makes a second call harmless, which is needed as tests close the input
    // and the destructor does so again.
    toHost_ = nullptr;
  }

  // A host that hangs is killed after 60 seconds so that the test run goes on. The handles are
  // closed once; later calls return the stored exit code, and a host that did not start leaves it
  // at 0xFFFFFFFF.
  DWORD Wait() {
    if (started_) {
      if (WaitForSingleObject(info_.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 99);
      GetExitCodeProcess(info_.hProcess, &exitCode_);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
      started_ = FALSE;
    }
    return exitCode_;
  }

 private:
  // A pipe read may return fewer bytes than asked for, so it is repeated until the buffer is full.
  // When the host has closed its end, ReadFile fails and the result is false, even if part of the
  // data had arrived.
  bool ReadExactly(void* buffer, DWORD size) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
      DWORD got = 0;
      if (!ReadFile(fromHost_, at, size, &got, nullptr) || got == 0) return false;
      at += got;
      size -= got;
    }
    return true;
  }

  BOOL started_ = FALSE;
  PROCESS_INFORMATION info_ = {};
  HANDLE toHost_ = nullptr;
  HANDLE fromHost_ = nullptr;
  DWORD exitCode_ = 0xFFFFFFFF;
};

class NativeHostTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The host works against the registered object, so registration
  // has to come before the first test; the library is not needed in this process afterwards.
  static void SetUpTestSuite() {
    HMODULE dll = LoadLibraryW((simtest::BinDirectory() + L"\\Tarvel.dll").c_str());
    ASSERT_NE(dll, nullptr);
    auto registerServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(dll, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    FreeLibrary(dll);
  }
  void SetUp() override {
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--serial", L"0102030405060708"}));
    // Comes last so that the log checks see the calls of the host and not those of the setup.
    ASSERT_TRUE(simtest::Sim({L"log", L"--clear"}));
  }
  std::wstring Origin() { return kExtensionOrigin; }
};

std::string Request(int id, const std::string& method, const std::string& args = "[]",
                    const std::string& origin = "https://site.example") {
  return "{\"protocol\":1,\"id\":" + std::to_string(id) + ",\"origin\":\"" + origin + "\",\"method\":\"" + method +
         "\",\"args\":" + args + "}";
}

TEST_F(NativeHostTest, CallsMethodsByNameInOrder) {
  HostProcess host(Origin());
  ASSERT_TRUE(host.started());
  host.Send(R"({"protocol":1,"id":0,"origin":"https://site.example","hello":true})");
  host.Send(Request(1, "GetDeviceCount"));
  host.Send(Request(2, "getkeysn"));  // names as script engines match them: any case
  host.Send(Request(3, "ZCOMGetContainNum", "[0]"));
  EXPECT_THAT(host.Receive(), HasSubstr(R"({"hr":0,"id":0,"protocol":1,"result":"tarvel-host 1.)"));
  EXPECT_EQ(host.Receive(), R"({"hr":0,"id":1,"protocol":1,"result":1})");
  EXPECT_EQ(host.Receive(), R"({"hr":0,"id":2,"protocol":1,"result":"0102030405060708"})");
  EXPECT_EQ(host.Receive(), R"({"hr":0,"id":3,"protocol":1,"result":0})");
  host.CloseInput();
  EXPECT_EQ(host.Wait(), 0u);
}

TEST_F(NativeHostTest, UnknownAndReservedNamesAreNeverCalled) {
  HostProcess host(Origin());
  for (const char* name : {"NoSuchMethod", "QueryInterface", "AddRef", "Release", "Invoke", "GetIDsOfNames",
                           "GetTypeInfo", "toString"})
    EXPECT_EQ(host.Call(Request(5, name)), R"({"error":"unknown method","hr":-2147352570,"id":5,"protocol":1})") << name;
  // The object is still whole: a real call after them works.
  EXPECT_EQ(host.Call(Request(6, "GetDeviceCount")), R"({"hr":0,"id":6,"protocol":1,"result":1})");
}

// Requests the host must refuse before anything reaches the key: the answer
// for each, then the call log shows that none of them was called.
TEST_F(NativeHostTest, RefusedRequestsCallNothing) {
  struct Case {
    std::string request;
    std::string answer;
  };
  HostProcess host(Origin());
  for (const Case& c : {
           Case{"not json", R"({"error":"malformed message","hr":-2147024809,"id":null,"protocol":1})"},
           Case{std::string(50000, '[') + std::string(50000, ']'),
                R"({"error":"message nested too deeply","hr":-2147024809,"id":null,"protocol":1})"},
           Case{R"({"id":4,"origin":"https://site.example","method":"ZCOMGetContainNum","args":[0]})",
                R"({"error":"unsupported protocol version: this host speaks protocol 1","hr":-2147024809,"id":4,"protocol":1})"},
           Case{R"({"protocol":2,"id":4,"origin":"https://site.example","method":"ZCOMGetContainNum","args":[0]})",
                R"({"error":"unsupported protocol version: this host speaks protocol 1","hr":-2147024809,"id":4,"protocol":1})"},
           Case{R"({"protocol":1,"id":4,"method":"ZCOMGetContainNum","args":[0]})",
                R"({"error":"malformed message: no page origin","hr":-2147024809,"id":4,"protocol":1})"},
           Case{Request(4, "ZCOMGetContainNum", "[0]", "http://bank.example"),
                R"({"error":"not a secure web origin","hr":-2147024891,"id":4,"protocol":1})"},
           Case{R"({"protocol":1,"id":4,"origin":"https://site.example","method":"GetDeviceCount","method":"ZCOMGetContainNum","args":[0]})",
                R"({"error":"malformed message: a member named twice","hr":-2147024809,"id":null,"protocol":1})"},
           Case{Request(7, "ZCOMGetContainNum", "[{\"a\":1}]"),
                R"({"error":"bad argument: only texts, numbers, booleans and null","hr":-2147024809,"id":7,"protocol":1})"},
       })
    EXPECT_EQ(host.Call(c.request), c.answer) << c.request.substr(0, 80);
  // The first good request binds the host to its site; another site is refused.
  EXPECT_EQ(host.Call(Request(8, "GetDeviceCount")), R"({"hr":0,"id":8,"protocol":1,"result":1})");
  EXPECT_EQ(host.Call(Request(9, "ZCOMGetContainNum", "[0]", "https://other.example")),
            R"({"error":"this host serves another site","hr":-2147024891,"id":9,"protocol":1})");
  EXPECT_EQ(host.Call(R"({"protocol":1,"id":10,"origin":"https://other.example","hello":true})"),
            R"({"error":"this host serves another site","hr":-2147024891,"id":10,"protocol":1})");
  // Too long to take: answered at once, before its bytes are sent, then
  // skipped whole, so the next message is read in step.
  const uint32_t tooLong = 2u << 20;
  host.SendRaw(std::string("\x00\x00\x20\x00", 4));
  EXPECT_EQ(host.Receive(), R"({"error":"message too large","hr":-2147024888,"id":null,"protocol":1})");
  host.SendRaw(std::string(tooLong, ' '));
  // A length of ten (a line feed in its first byte) is read as a length.
  std::string padded = Request(11, "GetDeviceCount");
  padded.append(266 - padded.size(), ' ');
  EXPECT_EQ(host.Call(padded), R"({"hr":0,"id":11,"protocol":1,"result":1})");
  EXPECT_THAT(simtest::CallLogText(), Not(HasSubstr("ZSGetContainerNum")));
}

TEST_F(NativeHostTest, WrongArgumentsGiveTheDispatchErrors) {
  HostProcess host(Origin());
  EXPECT_EQ(host.Call(Request(1, "ZCOMGetContainNum", "[]")),
            R"({"error":"wrong number of arguments","hr":-2147352562,"id":1,"protocol":1})");
  EXPECT_EQ(host.Call(Request(2, "ZCOMGetContainNum", "[\"zero\"]")),
            R"({"error":"argument of the wrong type","hr":-2147352571,"id":2,"protocol":1})");
  // Hostile texts reach the object as any page's would; its own answers come back.
  std::string big(900000, 'A');
  std::string answer = host.Call(Request(3, "ZCOMReadCert", "[0,\"" + big + "\",1]"));
  EXPECT_THAT(answer, HasSubstr("\"id\":3"));
  EXPECT_THAT(answer, HasSubstr("\"hr\":"));
  EXPECT_EQ(host.Call(Request(4, "GetDeviceCount")), R"({"hr":0,"id":4,"protocol":1,"result":1})");
}

TEST_F(NativeHostTest, AShortMessageAtTheEndEndsTheHost) {
  HostProcess host(Origin());
  // The length is given because the literal contains null bytes. The header announces 0x64, or 100
  // bytes, but only the six of {"id": follow: 4 + 6 = 10.
  host.SendRaw(std::string("\x64\x00\x00\x00{\"id\":", 10));
  host.CloseInput();
  EXPECT_EQ(host.Receive(), "<eof>");
  EXPECT_EQ(host.Wait(), 0u);
}

TEST_F(NativeHostTest, OnlyTheTarvelExtensionIsServed) {
  for (const wchar_t* caller : {L"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/", L"", L"x.json other@extension"}) {
    HostProcess host(caller);
    host.Send(Request(1, "GetDeviceCount"));
    EXPECT_EQ(host.Receive(), "<eof>");
    EXPECT_EQ(host.Wait(), 2u);
  }
  EXPECT_THAT(simtest::CallLogLines(), Not(Contains(HasSubstr("ZSListReaders"))));
  HostProcess firefox(L"\"C:\\x\\tarvel.json\" extension@tarvel");
  EXPECT_EQ(firefox.Call(Request(1, "GetDeviceCount")), R"({"hr":0,"id":1,"protocol":1,"result":1})");
}

}  // namespace
