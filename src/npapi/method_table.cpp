#include "npapi/method_table.h"

#include "npapi/operation_binder.h"
#include "ops/device_info.h"
#include "ops/pin.h"

namespace npapi {
namespace {

constexpr bool kSucceeds = true;

const MethodRow kMethodTable[] = {
    {MethodId::GetDeviceCount, kAnyCount, {}, nullptr, kSucceeds, Run<ops::GetDeviceCount, Reply::IntegerOrFailure>},
    {MethodId::ZCOMGetKeyLabel, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetKeyLabel, Reply::FromText>},
    {MethodId::ZCOMGetPCode, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetPCode, Reply::FromNumber>},
    {MethodId::ZCOMGetKeySerial, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetKeySerial, Reply::FromText>},
    {MethodId::ZCOMGetTotalSize, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetTotalSize, Reply::FromNumber>},
    {MethodId::ZCOMGetFreeSize, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetFreeSize, Reply::FromNumber>},
    // PINs: the page reads the value as "%d" text whatever the outcome.
    {MethodId::ZCOMCheckUserPin, 2, {Index(), Text(32)}, kTextParameterError, kSucceeds,
     Run<ops::CheckUserPinAt, Reply::FromNumber>},
    // "0" once written, else the status.
    {MethodId::ZCOMWriteKeySerial, 2, {Index(), Text(64)}, kTextParameterError, kSucceeds,
     Run<ops::WriteKeySerial, Reply::FromNumber>},
    {MethodId::getKeySN, kAnyCount, {}, nullptr, kSucceeds, Run<ops::GetKeySN, Reply::FromText>},
    {MethodId::ZCOMUnlockUserPin, 3, {Index(), Text(32), Text(32)}, kTextParameterError, kSucceeds,
     Run<ops::UnlockUserPinAt, Reply::FromNumber>},
    {MethodId::ZCOMChangeUserPin, 3, {Index(), Text(32), Text(32)}, kTextParameterError, kSucceeds,
     Run<ops::ChangeUserPinAt, Reply::FromNumber>},
    // "1" with a key present, else "0".
    {MethodId::CheckKeyWorkStatus, kAnyCount, {}, nullptr, kSucceeds, Run<ops::CheckKeyWorkStatus, Reply::FromNumber>},
};

}  // namespace

const MethodRow* FindMethodRow(MethodId id) {
  for (const MethodRow& row : kMethodTable)
    if (row.id == id) return &row;
  return nullptr;
}

bool OffersMethod(MethodId id) { return id == MethodId::Func || FindMethodRow(id) != nullptr; }

}  // namespace npapi
