// The native-messaging host's checks on any bytes the browser could pass on:
// a request is refused with a reason or taken with a secure origin and either
// the greeting or an identifier method name and at most eight scalar arguments, and every answer made from it is JSON
// that reads back with the same id and stays within the browsers' limit.
// The same bytes, cut at their NULs, are the command line the host is
// started with: only the Tarvel extension's own origin or ID is let in.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/caller_check.h"
#include "host/messages.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

void CheckAnswer(const std::string& answer, const std::string& idJson) {
  Require(answer.size() <= host::kMaxReplyBytes, "answer over the browsers' limit");
  nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  Require(!parsed.is_discarded() && parsed.is_object(), "answer is not a JSON object");
  Require(parsed.contains("hr") && parsed["hr"].is_number_integer(), "answer without hr");
  Require(parsed.contains("result") != parsed.contains("error"), "answer with both or neither result and error");
  Require(parsed["id"].dump() == nlohmann::json::parse(idJson).dump(), "answer with another id");
  Require(parsed.value("protocol", 0) == host::kProtocolVersion, "answer without the protocol version");
}

// The arguments after the program's name, one per NUL-separated piece.
void CheckCaller(std::string_view bytes) {
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\0', start)) != std::string_view::npos; start = end + 1)
    args.emplace_back(bytes.substr(start, end - start));
  args.emplace_back(bytes.substr(start));
  if (!host::IsAllowedCaller(args)) return;
  Require(args[0] == host::kChromiumExtensionOrigin || (args.size() >= 2 && args[1] == host::kFirefoxExtensionId),
          "another caller let in");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  CheckCaller(body);
  host::Request request;
  std::string error;
  int32_t errorHr = 0;
  bool taken = host::ParseRequest(body, request, error, errorHr);
  Require(!nlohmann::json::parse(request.idJson, nullptr, false).is_discarded(), "unreadable id");
  if (!taken) {
    Require(!error.empty(), "refused without a reason");
    Require(errorHr < 0, "refused with a success status");
    CheckAnswer(host::ReplyWithError(request.idJson, errorHr, error), request.idJson);
    return 0;
  }
  Require(host::IsSecureWebOrigin(request.origin), "origin not secure");
  if (request.hello) {
    Require(request.method.empty() && request.args.empty(), "a greeting with a method");
    CheckAnswer(host::ReplyToHello(request.idJson), request.idJson);
    return 0;
  }
  Require(!request.method.empty() && request.method.size() <= host::kMaxMethodName, "method name length");
  for (char c : request.method)
    Require((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_',
            "method name not an identifier");
  Require(request.args.size() <= host::kMaxArguments, "too many arguments taken");
  Require(request.origin.rfind("http://", 0) == 0 || request.origin.rfind("https://", 0) == 0, "origin scheme");
  // A failing call answers with its status's text; any status may come back.
  static const int32_t kStatuses[] = {host::kHrUnknownMethod, host::kHrMalformed,  host::kHrTooLarge,
                                      host::kHrObjectMissing, static_cast<int32_t>(0x8002000E),
                                      static_cast<int32_t>(0x80020005), static_cast<int32_t>(0x8002000A),
                                      static_cast<int32_t>(0x80020009), static_cast<int32_t>(0x80004001), 1};
  const int32_t hr = kStatuses[size % (sizeof(kStatuses) / sizeof(kStatuses[0]))];
  CheckAnswer(host::ReplyWithError(request.idJson, hr, host::ErrorTextFor(hr)), request.idJson);
  // Any argument could come back as a result (a method echoing a text).
  for (const host::Value& arg : request.args) CheckAnswer(host::ReplyWithResult(request.idJson, 0, arg), request.idJson);
  std::string frame;
  host::AppendFrame(request.method, frame);
  Require(host::FrameLength(reinterpret_cast<const unsigned char*>(frame.data())) == request.method.size(),
          "frame length");
  return 0;
}
