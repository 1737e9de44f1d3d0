// The native-messaging host's checks of what the extension sends, and its
// answers.
#include <gtest/gtest.h>

#include <string>

#include "host/caller_check.h"
#include "host/messages.h"
#include "src/version.h"

namespace {

// Checks the rules of the native-messaging host through plain function calls, without starting the
// host or using a key. Request bodies are parsed into a host::Request or refused with an error
// text, an id for the answer and an hr, and separate checks decide which page origins are accepted
// and tie the host to the first of them. The way back is covered by JSON replies with a size cap
// and by the four-byte length in front of a frame, and the last test covers which extension may
// call the host. Replies are compared as whole strings, so the order of their members matters.
TEST(NativeHostRequest, AWellFormedRequestKeepsItsIdOriginMethodAndArguments) {
  host::Request request;
  std::string error;
  int32_t hr = 0;
  ASSERT_TRUE(host::ParseRequest(
      R"({"protocol": 1, "id": 7, "origin": "https://bank.example:8443", "method": "ZCOMReadCert",
          "args": [0, "con 1", true, null, 2147483648, -1.5, "\u4e2d"]})",
      request, error, hr))
      << error;
  EXPECT_FALSE(request.hello);
  // The id is kept as JSON text, quotes included for a text id, so that it can go into the reply
  // unchanged.
  EXPECT_EQ(request.idJson, "7");
  EXPECT_EQ(request.origin, "https://bank.example:8443");
  EXPECT_EQ(request.method, "ZCOMReadCert");
  ASSERT_EQ(request.args.size(), 7u);
  // std::get throws when the variant holds another type, so these lines check the type chosen for
  // an argument as well as its value.
  EXPECT_EQ(std::get<int32_t>(request.args[0]), 0);
  EXPECT_EQ(std::get<std::string>(request.args[1]), "con 1");
  EXPECT_TRUE(std::get<bool>(request.args[2]));
  EXPECT_TRUE(std::holds_alternative<host::Null>(request.args[3]));
  EXPECT_EQ(std::get<double>(request.args[4]), 2147483648.0);  // past a 32-bit integer: left to the object's coercion
  EXPECT_EQ(std::get<double>(request.args[5]), -1.5);
  EXPECT_EQ(std::get<std::string>(request.args[6]), "\xE4\xB8\xAD");
  // No args at all is a call without arguments; a text id is kept as text.
  ASSERT_TRUE(host::ParseRequest(R"({"protocol":1,"id":"a","origin":"http://127.0.0.1","method":"GetDeviceCount"})",
                                 request, error, hr));
  EXPECT_EQ(request.idJson, "\"a\"");
  // The request object is reused and held seven arguments from the first parse, so this also shows
  // that ParseRequest empties the list.
  EXPECT_TRUE(request.args.empty());
  // The greeting names no method.
  ASSERT_TRUE(host::ParseRequest(R"({"protocol":1,"id":0,"origin":"https://a.example","hello":true})", request, error, hr));
  EXPECT_TRUE(request.hello);
  EXPECT_EQ(request.origin, "https://a.example");
}

TEST(NativeHostRequest, OnlySecureWebOrigins) {
  for (const char* origin : {"https://a", "https://bank.example:8443", "https://[2001:db8::1]", "http://localhost",
                             "http://localhost:8080", "http://127.0.0.1", "http://127.0.0.1:65535", "http://[::1]:9"})
    EXPECT_TRUE(host::IsSecureWebOrigin(origin)) << origin;
  for (const char* origin : {"", "null", "file://", "file:///c:/x", "http://bank.example", "http://127.0.0.2",
                             "http://localhost.evil.example", "http://127.0.0.1.evil.example", "http://localhost:",
                             "http://localhost:80a", "http://[::1]x", "https://", "https://a/path", "https://a/",
                             "chrome-extension://jdppejgichlpccbfhgdakfldfeefnfdp", "HTTPS://a", "ws://localhost"})
    EXPECT_FALSE(host::IsSecureWebOrigin(origin)) << origin;
}

TEST(NativeHostRequest, TheFirstOriginBindsTheHost) {
  // Empty means that no origin is bound yet; the first admitted one is stored here.
  std::string bound;
  EXPECT_TRUE(host::AdmitOrigin(bound, "https://a.example"));
  EXPECT_TRUE(host::AdmitOrigin(bound, "https://a.example"));
  EXPECT_FALSE(host::AdmitOrigin(bound, "https://b.example"));
  // Origins are compared as text: 443 is the default port of https, but spelling it out makes a
  // different origin. A refused origin does not replace the bound one.
  EXPECT_FALSE(host::AdmitOrigin(bound, "https://a.example:443"));
  EXPECT_EQ(bound, "https://a.example");
}

TEST(NativeHostRequest, MalformedRequestsAreRefusedWithAReason) {
  struct Case {
    std::string body;
    const char* error;
    // The id expected in the answer: "null" while no usable id has been found, "1" once it has, so
    // that the extension can match the refusal to its request.
    const char* idJson;
    int32_t hr;
  };
  const int32_t bad = host::kHrMalformed;
  // The brackets balance, so depth is the one thing wrong with this body; a recursive parser
  // without a limit could run out of stack on it. The limit itself is low: args holding [[1]]
  // makes four levels with the outer object and is refused, while args holding {"a":1} makes three
  // and gets as far as the argument check.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string p = R"("protocol":1,)";
  // A missing or wrong protocol is still answered with id 1, so the id is taken before the version
  // is checked. A member named twice refuses the whole message, since picking either of the two
  // values would be a guess.
  for (const Case& c : {
           Case{"", "malformed message", "null", bad},
           Case{"not json", "malformed message", "null", bad},
           Case{"[1,2]", "malformed message", "null", bad},
           Case{"{" + p + R"("id": 1, "origin": "https://a", "method": "x")", "malformed message", "null", bad},
           Case{"{" + p + "\"id\":1,\"origin\":\"https://a\",\"method\":\"GetDeviceCount\",\"args\":[\"\xff\"]}",
                "malformed message", "null", bad},                                  // invalid UTF-8
           Case{"{" + p + R"("id":1,"origin":"https://a","method":"x","args":["\ud800"]})", "malformed message", "null",
                bad},                                                               // a lone surrogate
           Case{deep, "message nested too deeply", "null", bad},
           Case{"{" + p + R"("id":1,"origin":"https://a","method":"x","args":[[[1]]]})", "message nested too deeply",
                "null", bad},
           Case{"{" + p + R"("id":1,"origin":"https://a","method":"GetDeviceCount","method":"ZCOMFormatKey"})",
                "malformed message: a member named twice", "null", bad},
           Case{"{" + p + R"("id":1,"id":2,"origin":"https://a","method":"x"})", "malformed message: a member named twice",
                "null", bad},
           Case{"{" + p + R"("origin":"https://a","method":"x"})", "malformed message: no usable id", "null", bad},
           Case{"{" + p + R"("id":{"a":1},"origin":"https://a","method":"x"})", "malformed message: no usable id", "null",
                bad},
           Case{R"({"id":1,"origin":"https://a","method":"x"})",
                "unsupported protocol version: this host speaks protocol 1", "1", bad},
           Case{R"({"protocol":2,"id":1,"origin":"https://a","method":"x"})",
                "unsupported protocol version: this host speaks protocol 1", "1", bad},
           Case{R"({"protocol":"1","id":1,"origin":"https://a","method":"x"})",
                "unsupported protocol version: this host speaks protocol 1", "1", bad},
           Case{"{" + p + R"("id":1,"method":"x"})", "malformed message: no page origin", "1", bad},
           Case{"{" + p + R"("id":1,"origin":"file:///c:/x","method":"x"})", "not a secure web origin", "1",
                host::kHrAccessDenied},
           Case{"{" + p + R"("id":1,"origin":"http://a","method":"x"})", "not a secure web origin", "1",
                host::kHrAccessDenied},
           Case{"{" + p + R"("id":1,"origin":"null","method":"x"})", "not a secure web origin", "1",
                host::kHrAccessDenied},
           Case{"{" + p + R"("id":1,"origin":"https://a/path","method":"x"})", "not a secure web origin", "1",
                host::kHrAccessDenied},
           Case{"{" + p + R"("id":1,"origin":"https://a"})", "malformed message: no method", "1", bad},
           Case{"{" + p + R"("id":1,"origin":"https://a","hello":true,"method":"x"})",
                "malformed message: a greeting has no method", "1", bad},
           Case{"{" + p + R"("id":1,"origin":"https://a","hello":1})", "malformed message: a greeting has no method", "1",
                bad},
           Case{"{" + p + R"("id":1,"origin":"https://a","method":""})", "unknown method", "1", host::kHrUnknownMethod},
           Case{"{" + p + R"("id":1,"origin":"https://a","method":"Get Device"})", "unknown method", "1",
                host::kHrUnknownMethod},
           Case{"{" + p + R"("id":1,"origin":"https://a","method":"x","args":"0"})",
                "malformed message: args is not a list", "1", bad},
           Case{"{" + p + R"("id":1,"origin":"https://a","method":"x","args":[1,2,3,4,5,6,7,8,9]})", "too many arguments",
                "1", bad},
           Case{"{" + p + R"("id":1,"origin":"https://a","method":"x","args":[{"a":1}]})",
                "bad argument: only texts, numbers, booleans and null", "1", bad},
       }) {
    host::Request request;
    std::string error;
    // Starts at 0, so a refusal that forgot to set hr would fail the comparison below.
    int32_t hr = 0;
    // The body is cut to 80 characters in the failure text, because the deeply nested one has
    // 200000.
    EXPECT_FALSE(host::ParseRequest(c.body, request, error, hr)) << c.body.substr(0, 80);
    EXPECT_EQ(error, c.error) << c.body.substr(0, 80);
    EXPECT_EQ(request.idJson, c.idJson) << c.body.substr(0, 80);
    EXPECT_EQ(hr, c.hr) << c.body.substr(0, 80);
  }
}

TEST(NativeHostReply, ResultsErrorsAndTheBrowsersSizeLimit) {
  EXPECT_EQ(host::ReplyWithResult("1", 0, int32_t{1}), R"({"hr":0,"id":1,"protocol":1,"result":1})");
  // An hr of 1 still comes with a result member, here null; the error member appears in the
  // replies made by ReplyWithError.
  EXPECT_EQ(host::ReplyWithResult("\"x\"", 1, host::Null{}), R"({"hr":1,"id":"x","protocol":1,"result":null})");
  EXPECT_EQ(host::ReplyWithResult("2", 0, std::string("\xE4\xB8\xAD")),
            "{\"hr\":0,\"id\":2,\"protocol\":1,\"result\":\"\xE4\xB8\xAD\"}");
  EXPECT_EQ(host::ReplyWithError("1", host::kHrUnknownMethod, "unknown method"),
            R"({"error":"unknown method","hr":-2147352570,"id":1,"protocol":1})");
  // The raw string is closed around the version macro, since a macro name inside a literal would
  // not be expanded; the adjacent literals are then joined.
  EXPECT_EQ(host::ReplyToHello("0"), R"({"hr":0,"id":0,"protocol":1,"result":"tarvel-host )" TARVEL_VERSION_TEXT R"("})");
  // The text alone has kMaxReplyBytes, so the JSON around it takes the reply past the cap. The
  // result is replaced by an error that keeps id 3, so the request is still answered.
  std::string huge = host::ReplyWithResult("3", 0, std::string(host::kMaxReplyBytes, 'A'));
  EXPECT_EQ(huge, R"({"error":"result too large for the browser","hr":-2147024888,"id":3,"protocol":1})");
}

TEST(NativeHostFrame, LengthIsFourBytesLittleEndian) {
  std::string frame;
  // 258 is 0x0102, which makes the byte order visible: the low byte 2 comes first, then 1, as 2 +
  // 1 * 256 = 258. Read the other way round, the same four bytes would give 33619968.
  host::AppendFrame(std::string(258, 'x'), frame);
  ASSERT_EQ(frame.size(), 262u);
  // The length 4 is given because the literal contains zero bytes, at which the string would
  // otherwise end.
  EXPECT_EQ(frame.substr(0, 4), std::string("\x02\x01\x00\x00", 4));
  EXPECT_EQ(host::FrameLength(reinterpret_cast<const unsigned char*>(frame.data())), 258u);
}

TEST(NativeHostCaller, OnlyTheTarvelExtensionOfEachBrowser) {
  EXPECT_TRUE(host::IsAllowedCaller({host::kChromiumExtensionOrigin}));
  // Further arguments after the origin do not matter.
  EXPECT_TRUE(host::IsAllowedCaller({host::kChromiumExtensionOrigin, "--parent-window=0"}));
  // Firefox passes the path of the host's manifest first and the extension's id second, so the id
  // is looked for in another place than the Chromium origin.
  EXPECT_TRUE(host::IsAllowedCaller({"C:\\Program Files\\Tarvel\\tarvel.host.firefox.json", host::kFirefoxExtensionId}));
  EXPECT_FALSE(host::IsAllowedCaller({}));
  EXPECT_FALSE(host::IsAllowedCaller({"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}));
  // The path in front does not help a caller whose extension id is a different one.
  EXPECT_FALSE(host::IsAllowedCaller({"x.json", "other@extension"}));
}

}  // namespace
