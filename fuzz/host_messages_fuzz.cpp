// The native-messaging host's checks on any bytes the browser could pass on:
// a request is refused with a reason or taken with a secure origin and either
// the greeting or an identifier method name and at most eight scalar arguments, and every answer made from it is JSON
// that reads back with the same id and stays within the browsers' limit.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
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
  // Any argument could come back as a result (a method echoing a text).
  for (const host::Value& arg : request.args) CheckAnswer(host::ReplyWithResult(request.idJson, 0, arg), request.idJson);
  std::string frame;
  host::AppendFrame(request.method, frame);
  Require(host::FrameLength(reinterpret_cast<const unsigned char*>(frame.data())) == request.method.size(),
          "frame length");
  return 0;
}
