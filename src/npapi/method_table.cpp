#include "npapi/method_table.h"

#include "ops/device_info.h"
#include "ops/pin.h"

namespace npapi {
namespace {

using ops::FrontEnd;

// Device information and status.
Reply GetDeviceCount(const Arguments&) {
  ops::NumberOutcome count = ops::GetDeviceCount();
  return count.ok ? Reply::Integer(count.value) : Reply::Failure();
}
Reply GetKeySN(const Arguments&) { return Reply::FromText(ops::GetKeySN(FrontEnd::kPlugin)); }
Reply CheckKeyWorkStatus(const Arguments&) { return Reply::Utf8Text(ops::CheckKeyWorkStatus().ok ? "1" : "0"); }
Reply GetKeyLabel(const Arguments& a) { return Reply::FromText(ops::GetKeyLabel(a.Integer(0))); }
Reply GetPCode(const Arguments& a) { return Reply::FromNumber(ops::GetPCode(a.Integer(0))); }
Reply GetTotalSize(const Arguments& a) { return Reply::FromNumber(ops::GetTotalSize(a.Integer(0))); }
Reply GetFreeSize(const Arguments& a) { return Reply::FromNumber(ops::GetFreeSize(a.Integer(0))); }
Reply GetKeySerial(const Arguments& a) { return Reply::FromText(ops::GetKeySerial(a.Integer(0))); }
Reply WriteKeySerial(const Arguments& a) {
  ops::NumberOutcome written = ops::WriteKeySerial(a.Integer(0), a.Text(1));
  return written.ok ? Reply::Utf8Text("0") : Reply::Status(written.value);
}

// PINs: the page reads the value as "%d" text whatever the outcome.
Reply CheckUserPin(const Arguments& a) {
  return Reply::FromNumber(ops::CheckUserPinAt(FrontEnd::kPlugin, a.Integer(0), a.Text(1)));
}
Reply ChangeUserPin(const Arguments& a) {
  return Reply::FromNumber(ops::ChangeUserPinAt(a.Integer(0), a.Text(1), a.Text(2)));
}
Reply UnlockUserPin(const Arguments& a) {
  return Reply::FromNumber(ops::UnlockUserPinAt(a.Integer(0), a.Text(1), a.Text(2)));
}

constexpr bool kSucceeds = true;

const MethodRow kMethodTable[] = {
    {MethodId::GetDeviceCount, kAnyCount, {}, nullptr, kSucceeds, GetDeviceCount},
    {MethodId::ZCOMGetKeyLabel, kAnyCount, {Index()}, nullptr, kSucceeds, GetKeyLabel},
    {MethodId::ZCOMGetPCode, kAnyCount, {Index()}, nullptr, kSucceeds, GetPCode},
    {MethodId::ZCOMGetKeySerial, kAnyCount, {Index()}, nullptr, kSucceeds, GetKeySerial},
    {MethodId::ZCOMGetTotalSize, kAnyCount, {Index()}, nullptr, kSucceeds, GetTotalSize},
    {MethodId::ZCOMGetFreeSize, kAnyCount, {Index()}, nullptr, kSucceeds, GetFreeSize},
    {MethodId::ZCOMCheckUserPin, 2, {Index(), Text(32)}, kTextParameterError, kSucceeds, CheckUserPin},
    {MethodId::ZCOMWriteKeySerial, 2, {Index(), Text(64)}, kTextParameterError, kSucceeds, WriteKeySerial},
    {MethodId::getKeySN, kAnyCount, {}, nullptr, kSucceeds, GetKeySN},
    {MethodId::ZCOMUnlockUserPin, 3, {Index(), Text(32), Text(32)}, kTextParameterError, kSucceeds, UnlockUserPin},
    {MethodId::ZCOMChangeUserPin, 3, {Index(), Text(32), Text(32)}, kTextParameterError, kSucceeds, ChangeUserPin},
    {MethodId::CheckKeyWorkStatus, kAnyCount, {}, nullptr, kSucceeds, CheckKeyWorkStatus},
};

}  // namespace

const MethodRow* FindMethodRow(MethodId id) {
  for (const MethodRow& row : kMethodTable)
    if (row.id == id) return &row;
  return nullptr;
}

bool OffersMethod(MethodId id) { return id == MethodId::Func || FindMethodRow(id) != nullptr; }

}  // namespace npapi
