/*
 * Turns the body of one framed message into a checked Request and builds the JSON text of each
 * answer. ParseRequest sends the body through ParseChecked and then checks id, protocol, origin,
 * greeting or method, and arguments in that order, stopping at the first failure. The reply
 * functions go the other way, through ToJson and Dump, and AppendFrame puts the length in front.
 * Nothing is kept between calls: the origin a process is bound to lives in a string the caller
 * owns and passes to AdmitOrigin.
 */
#include "host/messages.h"

#include <cmath>
#include <set>
#include <nlohmann/json.hpp>

#include "src/version.h"

namespace host {

namespace {

using Json = nlohmann::json;

// Invalid UTF-8 in a text, for example in a method's result, becomes the replacement character;
// the library's default handler would throw here instead.
std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Leaves out '/', '@', '?' and '#', so an origin with a path, user name or query is refused.
bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == ':' || c == '[' || c == ']';
}

// The host part of an http: origin that is the machine itself, with any port.
bool IsLoopbackHost(std::string_view host) {
  for (std::string_view name : {"localhost", "127.0.0.1", "[::1]"}) {
    // The prefix match alone decides nothing: "localhost.example" matches "localhost", but the
    // rest, ".example", does not start with a colon and is refused below.
    if (host.substr(0, name.size()) != name) continue;
    std::string_view port = host.substr(name.size());
    if (port.empty()) return true;
    // A colon and one to five digits. The number itself is not range-checked, so ":99999" passes.
    if (port[0] != ':' || port.size() < 2 || port.size() > 6) return false;
    for (char c : port.substr(1))
      if (c < '0' || c > '9') return false;
    return true;
  }
  return false;
}

// Method names are identifiers; the object's own dispatch decides which exist.
bool IsMethodName(const std::string& name) {
  if (name.empty() || name.size() > kMaxMethodName) return false;
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Returns false for a type that has no place in Value, which ParseRequest reports as a bad
// argument.
bool ToValue(const Json& json, Value& value) {
  switch (json.type()) {
    case Json::value_t::null: value = Null{}; return true;
    case Json::value_t::boolean: value = json.get<bool>(); return true;
    case Json::value_t::string: value = json.get<std::string>(); return true;
    // The parser gives negative whole numbers this type and the others number_unsigned, so both
    // cases are needed. 2147483647 stays an int32_t, 2147483648 becomes a double; beyond 2^53 a
    // double may round.
    case Json::value_t::number_integer: {
      int64_t n = json.get<int64_t>();
      if (n >= INT32_MIN && n <= INT32_MAX) value = static_cast<int32_t>(n);
      else value = static_cast<double>(n);
      return true;
    }
    case Json::value_t::number_unsigned: {
      uint64_t n = json.get<uint64_t>();
      if (n <= INT32_MAX) value = static_cast<int32_t>(n);
      else value = static_cast<double>(n);
      return true;
    }
    case Json::value_t::number_float: {
      double d = json.get<double>();
      if (!std::isfinite(d)) return false;
      value = d;
      return true;
    }
    default: return false;  // objects, arrays, binary
  }
}

Json ToJson(const Value& value) {
  struct Visitor {
    Json operator()(Null) const { return nullptr; }
    Json operator()(bool b) const { return b; }
    Json operator()(int32_t n) const { return n; }
    // JSON has no NaN or infinity, so such a result reaches the extension as null.
    Json operator()(double d) const { return std::isfinite(d) ? Json(d) : Json(nullptr); }
    Json operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visitor{}, value);
}

// Parses a request object, refusing depth beyond the request's own shape and
// a member named twice (which a reader would otherwise take one of, unseen).
Json ParseChecked(std::string_view body, std::string& error) {
  bool tooDeep = false;
  bool twice = false;
  std::vector<std::set<std::string>> names;  // member names of each open object
  // Checked while parsing, so a deeply nested message costs nothing before
  // it is refused.
  Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // The outer object starts at depth 0 and the elements of args are at depth 2. In "args": [[1]]
    // the 1 is at depth 3 and passes here, to be refused by ToValue; one more bracket makes it 4
    // and sets tooDeep.
    if (depth > kMaxJsonDepth) tooDeep = true;
    if (event == Json::parse_event_t::object_start) names.emplace_back();
    if (event == Json::parse_event_t::object_end && !names.empty()) names.pop_back();
    if (event == Json::parse_event_t::key && !names.empty()) {
      // Only the innermost open object is compared, so the same name may appear in two different
      // objects.
      if (!names.back().insert(parsed.get_ref<const std::string&>()).second) twice = true;
    }
    // False makes the parser drop the value but read on, so the result could still look like a
    // valid object. The two flags are never reset and carry the refusal to the end.
    return !tooDeep && !twice;
  };
  // The last argument turns exceptions off: malformed text gives a discarded value, tested below.
  Json json = Json::parse(body.begin(), body.end(), check, false);
  if (tooDeep) error = "message nested too deeply";
  else if (twice) error = "malformed message: a member named twice";
  else if (json.is_discarded() || !json.is_object()) error = "malformed message";
  return error.empty() ? json : Json();
}

}  // namespace

bool IsSecureWebOrigin(std::string_view origin) {
  if (origin.empty() || origin.size() > kMaxOriginLength) return false;
  std::string_view host;
  bool secure = origin.substr(0, 8) == "https://";
  if (secure) host = origin.substr(8);
  else if (origin.substr(0, 7) == "http://") host = origin.substr(7);
  else return false;
  if (host.empty()) return false;
  for (char c : host)
    if (!IsHostCharacter(c)) return false;
  return secure || IsLoopbackHost(host);
}

bool AdmitOrigin(std::string& bound, const std::string& origin) {
  if (bound.empty()) bound = origin;
  return origin == bound;
}

bool ParseRequest(std::string_view body, Request& request, std::string& error, int32_t& errorHr) {
  request = Request{};
  error.clear();
  // The default for the failures below; only a refused origin and a bad method name replace it.
  errorHr = kHrMalformed;
  Json json = ParseChecked(body, error);
  if (!error.empty()) return false;
  auto id = json.find("id");
  // The id is read before the other members so that later errors can still be matched to their
  // request. The limit of 64 counts the encoded form, quotes included. A text id "null" keeps its
  // quotes and so differs from the unusable null.
  if (id != json.end() && (id->is_number() || id->is_string()) && id->dump().size() <= 64) request.idJson = Dump(*id);
  if (id == json.end() || request.idJson == "null") {
    error = "malformed message: no usable id";
    return false;
  }
  auto protocol = json.find("protocol");
  // 1.0 is refused too, as it parses as a float. The error text spells out the version and has to
  // change together with kProtocolVersion.
  if (protocol == json.end() || !protocol->is_number_integer() || protocol->get<int64_t>() != kProtocolVersion) {
    error = "unsupported protocol version: this host speaks protocol 1";
    return false;
  }
  auto origin = json.find("origin");
  if (origin == json.end() || !origin->is_string()) {
    error = "malformed message: no page origin";
    return false;
  }
  if (!IsSecureWebOrigin(origin->get<std::string>())) {
    error = "not a secure web origin";
    errorHr = kHrAccessDenied;
    return false;
  }
  request.origin = origin->get<std::string>();
  auto hello = json.find("hello");
  auto method = json.find("method");
  if (hello != json.end()) {
    // Only the boolean true is a greeting; false or 1 is an error, even when a method is present.
    if (*hello != true || method != json.end() || json.contains("args")) {
      error = "malformed message: a greeting has no method";
      return false;
    }
    request.hello = true;
    return true;
  }
  if (method == json.end() || !method->is_string()) {
    error = "malformed message: no method";
    return false;
  }
  request.method = method->get<std::string>();
  if (!IsMethodName(request.method)) {
    error = "unknown method";
    errorHr = kHrUnknownMethod;
    return false;
  }
  auto args = json.find("args");
  if (args != json.end() && !args->is_array()) {
    error = "malformed message: args is not a list";
    return false;
  }
  // A missing args member means a call without arguments.
  if (args != json.end()) {
    if (args->size() > kMaxArguments) {
      error = "too many arguments";
      return false;
    }
    for (const Json& arg : *args) {
      Value value;
      // Arguments converted before the bad one stay in request.args, so the caller has to wipe the
      // request on failure too, as Answer does.
      if (!ToValue(arg, value)) {
        error = "bad argument: only texts, numbers, booleans and null";
        return false;
      }
      request.args.push_back(std::move(value));
    }
  }
  return true;
}

std::string ReplyWithError(const std::string& idJson, int32_t hr, std::string_view error) {
  Json reply = Json::object();
  reply["protocol"] = kProtocolVersion;
  // Parsed again so that the id goes in as a JSON value, not as a quoted text. A discarded value
  // would not be written as valid JSON, hence the fallback to null.
  reply["id"] = Json::parse(idJson, nullptr, false);
  if (reply["id"].is_discarded()) reply["id"] = nullptr;
  reply["hr"] = hr;
  reply["error"] = std::string(error);
  return Dump(reply);
}

std::string ReplyWithResult(const std::string& idJson, int32_t hr, const Value& result) {
  Json reply = Json::object();
  reply["protocol"] = kProtocolVersion;
  reply["id"] = Json::parse(idJson, nullptr, false);
  if (reply["id"].is_discarded()) reply["id"] = nullptr;
  reply["hr"] = hr;
  reply["result"] = ToJson(result);
  std::string text = Dump(reply);
  // Measured on the encoded text, because escaping lengthens it: a control byte can take six
  // characters. The method has already run by now, so this error does not mean that it had no
  // effect.
  if (text.size() > kMaxReplyBytes) return ReplyWithError(idJson, kHrTooLarge, "result too large for the browser");
  return text;
}

std::string ReplyToHello(const std::string& idJson) {
  return ReplyWithResult(idJson, 0, std::string("tarvel-host " TARVEL_VERSION_TEXT));
}

std::string_view ErrorTextFor(int32_t hr) {
  // The cast lets the cases be written in the usual hexadecimal form: -2147352570 is 0x80020006.
  switch (static_cast<uint32_t>(hr)) {
    case 0x80020006u: return "unknown method";
    case 0x8002000Eu: return "wrong number of arguments";
    case 0x80020005u: return "argument of the wrong type";
    case 0x8002000Au: return "number out of range";
    case 0x80020009u: return "the method raised an exception";
    case 0x80004001u: return "not implemented";
    case 0x80040154u: return "the Tarvel object is not registered";
    default: return "the call failed";
  }
}

// Appends to out without clearing it. The lowest byte goes first: a length of 300 (0x12C) is
// written as 2C 01 00 00.
void AppendFrame(const std::string& message, std::string& out) {
  uint32_t length = static_cast<uint32_t>(message.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  out += message;
}

// The inverse of AppendFrame: 2C 01 00 00 gives 44 + 256 = 300. Each byte is widened before the
// shift, since a high byte of 0x80 or more would not fit a signed int. Any value up to 2^32 - 1
// can come out, so the caller compares it with kMaxRequestBytes before allocating.
uint32_t FrameLength(const unsigned char header[4]) {
  return static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
         (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
}

}  // namespace host
