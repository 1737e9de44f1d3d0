// The operations behind the ActiveX object's methods, called directly: all
// those the plug-in's table does not offer (the certificate store with the
// chooser, its rows, the selected subject and the key that holds it; the
// key's clock over the key drive; workstation maintenance; the object-only
// methods of the PIN, key-file, container, certificate-field and device
// families), and the software RSA and SKF methods fed with what earlier calls
// answered (an exported public key, a key's serial). Integers and texts are
// hostile (NULs, invalid bytes, lengths at the buffers' limits, the subjects,
// containers and serials the machine holds), over the hostile machine and a
// hostile store, CSP, drive and chooser. Nothing may be read or written past
// a buffer, and nothing may be left open.
#include <deque>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "fake_system_store.h"
#include "fake_platform.h"
#include "hostile_machine.h"
#include "ops/cert_fields.h"
#include "ops/cert_store.h"
#include "ops/container.h"
#include "ops/device_info.h"
#include "ops/key_clock.h"
#include "ops/key_file.h"
#include "ops/pin.h"
#include "ops/rsa.h"
#include "ops/selected_subject.h"
#include "ops/skf.h"
#include "ops/workstation.h"

namespace {

// Texts of the run's calls; a deque keeps their c_str() valid.
using Texts = std::deque<std::string>;

const char* const kTexts[] = {"11111111", "88888888", "c1", "Container 0", "2024-03-05 08:07:30",
                              "2100-12-31 24:60:60", "2009-01-01 00:00:00", "Morvane Cryptographic Service Provider 41307",
                              "CN=Zhang San, OU=Unit, O=Org, C=CN", "MTIzNA=="};

// The texts earlier calls of the run answered.
std::vector<std::string> gAnswers;

std::string StoreText(FuzzedDataProvider& in) {
  const auto& certificates = FakeSystemStore::Get().certificates;
  if (certificates.empty()) return ops::SelectedSubject();
  const FakeCertificate& certificate = certificates[in.ConsumeIntegralInRange<size_t>(0, certificates.size() - 1)];
  return in.ConsumeBool() ? certificate.subject : certificate.containerName;
}

// A key's serial as hex text, or one of its containers.
std::string KeyText(FuzzedDataProvider& in) {
  const auto& readers = FakeKeyTable::Get().readers;
  if (readers.empty()) return std::string();
  const FakeKey& key = readers[in.ConsumeIntegralInRange<size_t>(0, readers.size() - 1)].key;
  if (!key.containers.empty() && in.ConsumeBool())
    return key.containers[in.ConsumeIntegralInRange<size_t>(0, key.containers.size() - 1)];
  static const char kDigits[] = "0123456789ABCDEF";
  std::string serial;
  for (uint8_t byte : key.serial) serial += {kDigits[byte >> 4], kDigits[byte & 15]};
  return serial;
}

const char* HostileTextArgument(FuzzedDataProvider& in, Texts& texts) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return nullptr;  // a missing text
    case 1: texts.push_back(in.PickValueInArray(kTexts)); break;
    case 2: texts.push_back(StoreText(in)); break;
    case 3: texts.push_back(ops::SelectedSubject()); break;
    case 6: texts.push_back(KeyText(in)); break;
    case 7:
      if (gAnswers.empty()) return nullptr;
      texts.push_back(gAnswers[in.ConsumeIntegralInRange<size_t>(0, gAnswers.size() - 1)]);
      break;
    case 4: {
      // At the limits of the buffers the texts are copied into.
      static const size_t kLengths[] = {31, 32, 63, 64, 99, 100, 127, 128, 255, 256, 1022, 1023, 1024, 1025, 4096};
      texts.push_back(std::string(in.PickValueInArray(kLengths), static_cast<char>(in.ConsumeIntegralInRange(1, 255))));
      break;
    }
    default: texts.push_back(fuzzing::HostileText(in, 200)); break;
  }
  return texts.back().c_str();
}

int32_t HostileInteger(FuzzedDataProvider& in) {
  static const int32_t kSpecial[] = {-1,   0,    1,    2,     3,      8,         99,       100,
                                     300, 301, 2048, 4096, 0x8004, 0x8003, INT32_MIN, INT32_MAX};
  if (in.ConsumeBool()) return in.ConsumeIntegralInRange(-1, 4);
  return in.ConsumeBool() ? in.PickValueInArray(kSpecial) : in.ConsumeIntegral<int32_t>();
}

template <class T>
struct Hostile;

template <>
struct Hostile<int32_t> {
  static int32_t Make(FuzzedDataProvider& in, Texts&) { return HostileInteger(in); }
};

template <>
struct Hostile<const char*> {
  static const char* Make(FuzzedDataProvider& in, Texts& texts) { return HostileTextArgument(in, texts); }
};

template <>
struct Hostile<ops::FrontEnd> {
  static ops::FrontEnd Make(FuzzedDataProvider&, Texts&) { return ops::FrontEnd::kActiveX; }
};

// A text answer is kept for later calls.
template <class Result>
void Keep(const Result&) {}

template <>
void Keep(const ops::TextOutcome& outcome) {
  if (outcome.kind == ops::TextOutcome::Kind::kText && !outcome.text.empty()) gAnswers.push_back(outcome.text);
}

// The certificate getCertInfo picked is the one remembered.
void PickCertificate(FuzzedDataProvider&) {
  const ops::TextOutcome picked = ops::GetCertInfo();
  if (picked.kind != ops::TextOutcome::Kind::kText) return;
  fuzzing::Require(picked.text == ops::SelectedSubject(), "picked certificate not remembered");
  Keep(picked);
}

// No PIN of a key reaches a message the user is shown.
void RequireNoPinShown() {
  for (const std::u16string& message : FakePlatform::Get().messages)
    for (const FakeReader& reader : FakeKeyTable::Get().readers)
      for (const std::string* pin : {&reader.key.userPin, &reader.key.soPin}) {
        if (pin->size() < 4) continue;
        fuzzing::Require(message.find(std::u16string(pin->begin(), pin->end())) == std::u16string::npos,
                         "a PIN shown in a message");
      }
}

template <class Result, class... Params>
void Apply(Result (*op)(Params...), FuzzedDataProvider& in) {
  Texts texts;
  // A braced list is evaluated left to right: the arguments are drawn in order.
  std::tuple<Params...> values{Hostile<Params>::Make(in, texts)...};
  if constexpr (std::is_void_v<Result>)
    std::apply(op, values);
  else
    Keep(std::apply(op, values));
}

template <auto Op>
void Call(FuzzedDataProvider& in) {
  Apply(Op, in);
}

// The store's steps that write into a caller's buffer, with buffers of any capacity.
void FindIntoBuffer(FuzzedDataProvider& in) {
  Texts texts;
  const char* subject = HostileTextArgument(in, texts);
  const auto query = static_cast<ops::StoreQuery>(in.ConsumeIntegralInRange(0, 7));
  std::vector<char> buffer(in.ConsumeIntegralInRange<size_t>(1, 1100), '\0');
  uint32_t count = 0;
  ops::FindStoreCert(subject, query, buffer.data(), static_cast<uint32_t>(buffer.size()), &count);
  fuzzing::Require(buffer.back() == '\0', "store text without its NUL");
}

void SignIntoBuffer(FuzzedDataProvider& in) {
  Texts texts;
  const char* subject = HostileTextArgument(in, texts);
  const char* data = HostileTextArgument(in, texts);
  char result[1024] = {};
  ops::CspSignText(subject, data, result);
}

void ReadCertFromKey(FuzzedDataProvider& in) {
  Texts texts;
  char result[3096] = {};
  ops::ReadSelectedCertFromKey(HostileTextArgument(in, texts), result);
}

void FindSelectedKey(FuzzedDataProvider& in) {
  Texts texts;
  std::string reader;
  ops::FindKeyOfSelectedCert(HostileTextArgument(in, texts), reader);
}

void ChooserRows(FuzzedDataProvider&) {
  std::vector<ops::ChooserRow> rows;
  ops::CollectChooserRows(rows);
  for (const ops::ChooserRow& row : rows)
    fuzzing::Require(!row.subject.empty() && row.subject.size() <= ops::kMaxSubjectText, "chooser row subject");
}

void SelectSubject(FuzzedDataProvider& in) {
  ops::SetSelectedSubject(in.ConsumeBool() ? StoreText(in) : fuzzing::HostileText(in, 1100));
}

void SetClock(FuzzedDataProvider& in) {
  Texts texts;
  const char* soPin = in.ConsumeBool() ? "88888888" : HostileTextArgument(in, texts);
  ClockTime time{};
  time.year = in.ConsumeIntegral<uint16_t>();
  time.month = in.ConsumeIntegral<uint16_t>();
  time.day = in.ConsumeIntegral<uint16_t>();
  time.hour = in.ConsumeIntegral<uint16_t>();
  time.minute = in.ConsumeIntegral<uint16_t>();
  time.second = in.ConsumeIntegral<uint16_t>();
  ops::SetKeyClock(soPin != nullptr ? soPin : "", time);
}

void ExchangeWithDrive(FuzzedDataProvider& in) {
  ops::CFormat format;
  if (!format.FindKeyDrive()) return;
  const std::vector<uint8_t> command = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 400));
  std::vector<uint8_t> answer(in.ConsumeIntegralInRange<size_t>(0, 400));
  uint32_t answerLength = 0;
  format.TransmitApdu(command.empty() ? nullptr : command.data(), static_cast<uint32_t>(command.size()),
                      answer.empty() ? nullptr : answer.data(), static_cast<uint32_t>(answer.size()), answerLength);
}

// A key pair made, its public key exported, and the software methods on
// that key: the public key of the library's own form reaches the block.
void SoftRsaOnExportedKey(FuzzedDataProvider& in) {
  Texts texts;
  const int32_t index = in.ConsumeIntegralInRange(0, 2);
  const char* container = HostileTextArgument(in, texts);
  const int32_t spec = in.ConsumeIntegralInRange(1, 2);
  ops::GenerateRsaKey(index, container, spec);
  const ops::TextOutcome exported = ops::ExportRsaPublicKey(index, container, spec);
  if (exported.kind != ops::TextOutcome::Kind::kText) return;
  Keep(exported);
  const char* data = HostileTextArgument(in, texts);
  const ops::TextOutcome sealed = ops::RsaEncryptSoft(ops::FrontEnd::kActiveX, data, exported.text.c_str());
  Keep(sealed);
  const ops::TextOutcome signature = ops::RsaSign(index, container, spec, data);
  if (signature.kind == ops::TextOutcome::Kind::kText)
    Keep(ops::RsaVerifySoft(ops::FrontEnd::kActiveX, signature.text.c_str(), exported.text.c_str()));
}

using Step = void (*)(FuzzedDataProvider&);

const Step kSteps[] = {
    // The certificate store and the selected subject.
    PickCertificate, Call<ops::GetStoreCertVersion>, Call<ops::GetStoreCertSerialNumber>,
    Call<ops::GetStoreCertStartTime>, Call<ops::GetStoreCertEndTime>, Call<ops::GetStoreCertPublicKey>,
    Call<ops::GetContainerNameByDN>, Call<ops::SignBySubject>, Call<ops::GetHardId>, Call<ops::GetCertFile>,
    FindIntoBuffer, SignIntoBuffer, ReadCertFromKey, FindSelectedKey, ChooserRows, SelectSubject,
    // The key's clock.
    Call<ops::SetTime>, SetClock, ExchangeWithDrive,
    [](FuzzedDataProvider&) { ops::GetRealTime(); },
    // The workstation.
    Call<ops::ClearSslState>, Call<ops::ClearSslStateAfter>, Call<ops::ClearSslStateAfterWithResult>,
    Call<ops::GetCspName>, Call<ops::GetDriverVersion>,
    // The object-only methods of the other families.
    Call<ops::CheckUserPin>, Call<ops::ChangeUserPin>, Call<ops::VerifyUserPin>, Call<ops::CheckAdminPinAt>,
    Call<ops::ChangeAdminPinAt>, Call<ops::CreateKeyFile>, Call<ops::DeleteKeyFile>, Call<ops::WriteSection>,
    Call<ops::WriteSectionDQ>, Call<ops::ReadSection>, Call<ops::SetUserId>, Call<ops::GetUserId>,
    Call<ops::GetContainerName>, Call<ops::CertLength>, Call<ops::GetCertVersion>, Call<ops::Tarvel>,
    Call<ops::InitKey>, Call<ops::InitKeyEx>, Call<ops::FormatKey>, Call<ops::GetFirstKeySN>, Call<ops::CertGrant>,
    // Methods both front ends offer, fed with earlier answers.
    Call<ops::GenerateRsaKey>, Call<ops::ExportRsaPublicKey>, Call<ops::RsaEncryptSoft>, Call<ops::RsaVerifySoft>,
    Call<ops::RsaEncrypt>, Call<ops::RsaSign>, Call<ops::HashText>, Call<ops::EnumKey>, Call<ops::WriteBuffer>,
    Call<ops::ReadBuffer>, Call<ops::DestroyKey>, SoftRsaOnExportedKey,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::SetUpHostileMachine(in);
  fuzzing::SetUpHostileStore(in);
  gAnswers.clear();
  const int calls = in.ConsumeIntegralInRange(1, 8);
  for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) {
    in.PickValueInArray(kSteps)(in);
    fuzzing::Require(ops::SelectedSubject().size() <= ops::kMaxSubjectText, "selected subject past its buffer");
    fuzzing::RequireNothingOpen();
    RequireNoPinShown();
  }
  return 0;
}
