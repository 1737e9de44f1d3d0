#include "npapi/result_forms.h"

#include <cstdio>
#include <cstring>

#include "npapi/browser_funcs.h"
#include "codec/text_convert.h"

namespace npapi {
namespace {

bool WriteUtf8(const std::string& text, NPVariant* result) {
  // Keeps length + 1 from wrapping: a size of UINT32_MAX would ask for a block of 0 bytes.
  if (text.size() >= UINT32_MAX) return true;
  auto length = static_cast<uint32_t>(text.size());
  auto* block = static_cast<char*>(MemAlloc(length + 1));
  if (block == nullptr) return true;
  // The NUL is copied too, but UTF8Length leaves it out.
  std::memcpy(block, text.c_str(), length + 1);
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = block;
  result->value.stringValue.UTF8Length = length;
  return true;
}

}  // namespace

Reply Reply::Status(int32_t value) {
  // The longest value, "-2147483648", takes 11 characters and a NUL, so 16 bytes suffice.
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  return Utf8Text(text);
}

Reply Reply::Integer(int32_t value) {
  Reply reply(Kind::kInteger, {});
  reply.integer_ = value;
  return reply;
}

Reply Reply::FromText(const ops::TextOutcome& outcome) {
  switch (outcome.kind) {
    case ops::TextOutcome::Kind::kText:
      return AnsiText(outcome.text);
    case ops::TextOutcome::Kind::kStatus:
      // A status with its top bit set comes out as a negative decimal.
      return Status(static_cast<int32_t>(outcome.status));
    case ops::TextOutcome::Kind::kNone:
      break;
  }
  return Nothing();
}

bool WriteReply(const Reply& reply, NPVariant* result) {
  switch (reply.kind()) {
    case Reply::Kind::kNothing:
      return true;
    case Reply::Kind::kFailure:
    case Reply::Kind::kRefusedInput:
      return false;
    case Reply::Kind::kInteger:
      result->type = NPVariantType_Int32;
      result->value.intValue = reply.integer();
      return true;
    case Reply::Kind::kUtf8Text:
      return WriteUtf8(reply.text(), result);
    case Reply::Kind::kAnsiText: {
      std::string utf8;
      if (!codec::AnsiToUtf8(reply.text().c_str(), utf8)) return true;
      return WriteUtf8(utf8, result);
    }
  }
  return false;
}

}  // namespace npapi
