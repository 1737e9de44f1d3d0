// The messages of the native-messaging host (docs/protocol.md): a request
// from the extension, checked before anything is called, and the answer
// written back. Both are UTF-8 JSON; the browser frames each with a 32-bit
// length in native byte order (little-endian on every Windows the host runs
// on). Every message carries the protocol version.
//
//   {"protocol": 1, "id": 0, "origin": "https://site", "hello": true}
//   {"protocol": 1, "id": 0, "hr": 0, "result": "tarvel-host 1.0.0.1"}
//   {"protocol": 1, "id": 1, "origin": "https://site", "method": "GetDeviceCount", "args": []}
//   {"protocol": 1, "id": 1, "hr": 0, "result": 1}
//   {"protocol": 1, "id": 1, "hr": -2147352570, "error": "unknown method"}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

// The one version of the messages this host speaks.
constexpr int kProtocolVersion = 1;

// A request longer than this is refused unread: answered at once, its bytes
// skipped after the answer.
constexpr uint32_t kMaxRequestBytes = 1u << 20;
// The browsers drop a host whose message to them exceeds 1 MB.
constexpr size_t kMaxReplyBytes = 1000000;
constexpr size_t kMaxArguments = 8;  // no method takes more than 6
constexpr size_t kMaxMethodName = 64;
constexpr size_t kMaxOriginLength = 2048;
constexpr int kMaxJsonDepth = 3;  // the request object, its argument array, nothing deeper

// HRESULTs the host answers with itself.
constexpr int32_t kHrUnknownMethod = static_cast<int32_t>(0x80020006);  // DISP_E_UNKNOWNNAME
constexpr int32_t kHrMalformed = static_cast<int32_t>(0x80070057);      // E_INVALIDARG
constexpr int32_t kHrTooLarge = static_cast<int32_t>(0x80070008);       // ERROR_NOT_ENOUGH_MEMORY as HRESULT
constexpr int32_t kHrObjectMissing = static_cast<int32_t>(0x80040154);  // REGDB_E_CLASSNOTREG
constexpr int32_t kHrAccessDenied = static_cast<int32_t>(0x80070005);   // E_ACCESSDENIED

struct Null {};
// One argument or result: JSON null, a boolean, a number that fits a 32-bit
// integer, any other number, a text.
using Value = std::variant<Null, bool, int32_t, double, std::string>;

struct Request {
  std::string idJson = "null";  // the id as it came, re-encoded; null when it was unusable
  std::string origin;
  bool hello = false;  // the extension's greeting: no method, answered with the host's version
  std::string method;
  std::vector<Value> args;
};

// Checks one request. On failure error says why (a text for the answer),
// errorHr the status to answer with, and request.idJson is still filled when
// the id could be read.
bool ParseRequest(std::string_view body, Request& request, std::string& error, int32_t& errorHr);

// The origins a page may call from: https:, and http: only for localhost,
// 127.0.0.1 and [::1] (the browsers' secure contexts), as the browser
// serialises them (no path, no trailing slash).
bool IsSecureWebOrigin(std::string_view origin);

// One host process serves one site: the first checked request binds it to
// its origin (bound empty), a request naming another origin is refused.
bool AdmitOrigin(std::string& bound, const std::string& origin);

// The answer to one request: with a result (hr is the method's HRESULT) or
// with an error text. An answer that would exceed kMaxReplyBytes becomes an
// error answer of its own.
std::string ReplyWithResult(const std::string& idJson, int32_t hr, const Value& result);
std::string ReplyWithError(const std::string& idJson, int32_t hr, std::string_view error);

// The answer to the greeting: the host's version text.
std::string ReplyToHello(const std::string& idJson);

// The text an answer carries for an HRESULT of the dispatch call.
std::string_view ErrorTextFor(int32_t hr);

// The four length bytes in front of a message.
void AppendFrame(const std::string& message, std::string& out);
uint32_t FrameLength(const unsigned char header[4]);

}  // namespace host
