#include "npapi/method_dispatch.h"

#include "npapi/method_table.h"
#include "platform/message_box.h"

namespace npapi {
namespace {

Reply Dispatch(const MethodRow& row, const NPVariant* args, uint32_t argCount) {
  auto refusal = [](const char* text, bool succeeds) {
    return succeeds ? Reply::Utf8Text(text) : Reply::Failure();
  };
  if (row.count != kAnyCount && argCount != static_cast<uint32_t>(row.count))
    return refusal(row.wrongCountText, row.wrongCountSucceeds);

  Arguments converted;
  const ArgSpec* failed = nullptr;
  switch (ReadArguments(row.args, args, argCount, converted, failed)) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kNotString:
      return Reply::Utf8Text(failed->notStringText);
    case ReadStatus::kRefused:
      return refusal(kTextParameterError, row.wrongCountSucceeds);
  }
  // Input the operation refused takes the same form as a refused argument.
  Reply reply = row.run(converted);
  if (reply.kind() == Reply::Kind::kRefusedInput) return refusal(kTextParameterError, row.wrongCountSucceeds);
  return reply;
}

}  // namespace

bool InvokeMethod(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) {
  try {
    MethodId id;
    if (!FindMethodId(name, id)) return false;
    if (id == MethodId::Func) {
      platform::ShowMessage(u"func", u"");
      return true;
    }
    const MethodRow* row = FindMethodRow(id);
    if (row == nullptr) return false;
    return WriteReply(Dispatch(*row, args, argCount), result);
  } catch (...) {
    // Nothing crosses into the browser; the page sees a failed call.
    return false;
  }
}

}  // namespace npapi
