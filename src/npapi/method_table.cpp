/*
 * Describes in one table how the scriptable methods are called: the argument count they accept,
 * the forms their arguments are read in, the answer to a wrong call and the function that runs the
 * operation. FindMethodRow hands a row to the dispatcher, which checks the count first, then
 * converts the arguments by the row's forms, and only then calls its run function. An operation is
 * therefore reached only with arguments that passed the checks of its row, and changing a row
 * changes what the page may pass.
 */
#include "npapi/method_table.h"

#include "npapi/operation_binder.h"
#include "ops/cert_fields.h"
#include "ops/container.h"
#include "ops/device_info.h"
#include "ops/key_file.h"
#include "ops/pin.h"
#include "ops/rsa.h"
#include "ops/skf.h"

namespace npapi {
namespace {

// These two fill wrongCountSucceeds, which decides whether a refusal reaches the page as a result
// text or as a failed call. With one argument ZCOMCheckUserPin returns kTextParameterError as its
// result, while ZCOMRSASign with three fails. The flag also applies to a text too long for its
// field, so it matters even on rows that accept any count.
constexpr bool kSucceeds = true;
constexpr bool kFails = false;
// The field counts the NUL, so a certificate text may have up to 5119 bytes after conversion to
// ANSI. A longer one is answered with kTextParameterError as a normal result, because the rows
// using this form carry kSucceeds.
constexpr ArgSpec kCertText = Text(5120);
// Shared by the four on-key RSA rows, which all require a count of 4, matching its four forms. The
// second text may have 63 bytes, the last any length. The specification may come as the number 2
// or the text "2"; both are stored as the integer 2.
constexpr ArgList kKeyDataArgs = {Index(), Text(64), SpecText(), AnyText()};
// Has the same 31-byte limit as the other Text(32) forms, but answers a value that is not a string
// with kTextPinEnterString instead of the default kTextEnterString.
constexpr ArgSpec kFilePin = Text(32, kTextPinEnterString);
// Answers a wrong count in ZCOMCreateFile and ZCOMWriteFile. Both rows carry kSucceeds, so the
// page receives it as a result and not as a failed call.
constexpr char kNoText[] = "";
// A failing first pass ends the on-key methods; the software methods go on.
constexpr FirstPass kOnKey = FirstPass::kDecides;
constexpr FirstPass kSoftware = FirstPass::kIgnored;

// A row holds the id, the count, the argument forms, the wrong-count text, the success flag and
// the run function, in that order. Where a count is given it equals the number of forms, and the
// two must change together: a missing number would otherwise be read as 0 instead of being
// refused. Rows with kAnyCount ignore extra arguments and have no wrong-count text, as that
// refusal cannot occur; a missing index becomes kMissingIndex, and a missing certificate text gets
// the form's not-a-string answer. A list may hold at most kMaxArguments forms, the size of the
// arrays behind it.
const MethodRow kMethodTable[] = {
    {MethodId::GetDeviceCount, kAnyCount, {}, nullptr, kSucceeds, Run<ops::GetDeviceCount, Reply::IntegerOrFailure>},
    {MethodId::ZCOMGetKeyLabel, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetKeyLabel, Reply::FromText>},
    {MethodId::ZCOMGetPCode, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetPCode, Reply::FromNumber>},
    {MethodId::ZCOMGetKeySerial, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetKeySerial, Reply::FromText>},
    {MethodId::ZCOMGetTotalSize, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetTotalSize, Reply::FromNumber>},
    {MethodId::ZCOMGetFreeSize, kAnyCount, {Index()}, nullptr, kSucceeds, Run<ops::GetFreeSize, Reply::FromNumber>},
    // Key files: "0" (or the data, the size) on success, else the status.
    {MethodId::ZCOMCreateFile, 4, {Index(), Number(), Number(), Number()}, kNoText, kSucceeds,
     Run<ops::CreateFileAt, Reply::FromNumber>},
    {MethodId::ZCOMWriteFile, 5, {Index(), Number(), kFilePin, Number(), AnyText(kTextEnterWriteString)}, kNoText,
     kSucceeds, Run<ops::WriteFileAt, Reply::FromNumber>},
    {MethodId::ZCOMReadFile, 5, {Index(), Number(), kFilePin, Number(), Number()}, kTextParameterError, kFails,
     RunOrAllocationError<ops::ReadFileAt, Reply::FromText>},
    {MethodId::ZCOMDelFile, 3, {Index(), Number(), kFilePin}, kTextParameterError, kSucceeds,
     Run<ops::DeleteFileAt, Reply::FromNumber>},
    {MethodId::ZCOMGetFileSize, 2, {Index(), Number()}, kTextParameterError, kSucceeds,
     Run<ops::GetFileSizeAt, Reply::FromNumber>},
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
    // Containers and on-key certificates.
    {MethodId::ZCOMReadCert, 3, {Index(), Text(64), Number()}, kTextParameterError, kSucceeds,
     Run<ops::ReadCert, Reply::FromText>},
    {MethodId::ZCOMGetContainNum, kAnyCount, {Index()}, nullptr, kSucceeds,
     Run<ops::GetContainerCount, Reply::FromNumber>},
    {MethodId::ZCOMListContainers, kAnyCount, {Index()}, nullptr, kSucceeds,
     Run<ops::ListContainers, TextInField<640>>},
    {MethodId::ZCOMImportCert, 5, {Index(), Text(64), Number(), Text(16), Text(260)}, kTextParameterError, kFails,
     Run<ops::ImportCertFile, Reply::FromNumber>},
    {MethodId::ZCOMImportCertByData, 5, {Index(), Text(64), Number(), Text(16), AnyText()}, kTextParameterError, kFails,
     Run<ops::ImportCertData, Reply::FromNumber>},
    {MethodId::ZCOMCreateContain, 2, {Index(), Text(64)}, kTextParameterError, kFails,
     Run<ops::CreateContainer, Reply::FromNumber>},
    {MethodId::ZCOMDelContain, 2, {Index(), Text(64)}, kTextParameterError, kFails,
     Run<ops::DeleteContainer, Reply::FromNumber>},
    // Certificate fields: the first argument is the certificate text, whatever the count.
    {MethodId::ZCOMGetCertCN, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertCN, Reply::FromText>},
    {MethodId::ZCOMGetCertIssuer, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertIssuer, Reply::FromText>},
    {MethodId::ZCOMGetSTime, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertValidFrom, Reply::FromText>},
    {MethodId::ZCOMGetETime, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertValidTo, Reply::FromText>},
    {MethodId::ZCOMGetCertE, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertEmail, Reply::FromText>},
    {MethodId::ZCOMGetCertOU, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertOU, Reply::FromText>},
    {MethodId::ZCOMGetCertO, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertO, Reply::FromText>},
    {MethodId::ZCOMGetCertL, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertL, Reply::FromText>},
    {MethodId::ZCOMGetCertS, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertS, Reply::FromText>},
    {MethodId::ZCOMGetCertC, kAnyCount, {kCertText}, nullptr, kSucceeds, Run<ops::GetCertC, Reply::FromText>},
    // RSA and hash: wrong counts fail the call; the data methods run in two passes.
    {MethodId::ZCOMRSAEnCrypt, 4, kKeyDataArgs, kTextParameterError, kFails, RunTwoPasses<ops::RsaEncrypt, kOnKey>},
    {MethodId::ZCOMRSADeCrypt, 4, kKeyDataArgs, kTextParameterError, kFails, RunTwoPasses<ops::RsaDecrypt, kOnKey>},
    {MethodId::ZCOMRSASign, 4, kKeyDataArgs, kTextParameterError, kFails, RunTwoPasses<ops::RsaSign, kOnKey>},
    {MethodId::ZCOMRSAVerify, 4, kKeyDataArgs, kTextParameterError, kFails, RunTwoPasses<ops::RsaVerify, kOnKey>},
    {MethodId::ZCOMRSAEncryptSoft, 2, {AnyText(), AnyText()}, kTextParameterError, kFails,
     RunTwoPasses<ops::RsaEncryptSoft, kSoftware>},
    {MethodId::ZCOMRSAVerifySoft, 2, {AnyText(), AnyText()}, kTextParameterError, kFails,
     RunTwoPasses<ops::RsaVerifySoft, kSoftware>},
    {MethodId::ZCOMExportRSAPubKey, 3, {Index(), Text(64), Number()}, kTextParameterError, kFails,
     Run<ops::ExportRsaPublicKey, Reply::FromText>},
    {MethodId::ZCOMHashAlg, 2, {AnyText(), Number()}, kTextParameterError, kFails, Run<ops::HashText, Reply::FromText>},
    {MethodId::ZCOMZSGenRSA, 3, {Index(), Text(64), Number()}, kTextParameterError, kFails,
     Run<ops::GenerateRsaKey, Reply::FromNumber>},
    // SKF keys: "0" or the status text; the serial text in a 32-byte field, the content in a 4096-byte one.
    {MethodId::EnumKey, kAnyCount, {}, nullptr, kSucceeds, Run<ops::EnumKey, TextInField<32>>},
    {MethodId::WriteBuffer, 3, {AnyText(), Text(1024), Text(1024)}, kTextParameterError, kFails,
     Run<ops::WriteBuffer, Reply::FromNumber>},
    {MethodId::ReadBuffer, 2, {AnyText(), AnyText()}, kTextParameterError, kFails,
     Run<ops::ReadBuffer, TextInField<4096>>},
    {MethodId::destoryKey, 1, {AnyText()}, kTextParameterError, kFails, Run<ops::DestroyKey, Reply::FromNumber>},
};

}  // namespace

// Searches by id, so the order of the rows does not matter, and if an id appeared twice the first
// row would win. The pointer refers to static storage and is not to be freed. Func has no row and
// gives null, which is why InvokeMethod handles it before looking here.
const MethodRow* FindMethodRow(MethodId id) {
  for (const MethodRow& row : kMethodTable)
    if (row.id == id) return &row;
  return nullptr;
}

// Func has to be named separately because it has no row; without that test it would be reported as
// absent although InvokeMethod answers it.
bool OffersMethod(MethodId id) { return id == MethodId::Func || FindMethodRow(id) != nullptr; }

}  // namespace npapi
