// The key's certificates in the "MY" store against the fake store and CSP
// (fake_system_store.h) and the fake key table: the query table, the byte
// orders, which certificate a lookup finds, signing, picking one with
// getCertInfo and the chooser seam, and the key that holds the picked one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base64_text.h"
#include "fake_system_store.h"
#include "fake_key_table.h"
#include "ops/cert_store.h"
#include "ops/selected_subject.h"
#include "platform/cert_chooser.h"

using ::testing::ElementsAre;

namespace {

// Drives the certificate store operations through fakes for the store, the CSP and the key table.
// A test adds certificates, containers or readers, may script a failure, calls an operation, and
// then checks its result and often the recorded call trace. The link under test runs from a
// subject text to a store certificate, to its container name, and from there to a signature or to
// the key holding that container. The fake store, the selected subject and the chooser outlive a
// single test, so the fixture resets them and checks that no handle or session stays open.
constexpr char kReader[] = "Reader 0";
// Injected into key table calls, while kCryptFailure goes into store and CSP calls; the different
// values show which side a returned status came from.
constexpr ZSTATUS kLibraryFailure = 0x0B000201u;
constexpr uint32_t kCryptFailure = 0x0C000042u;
const std::string kSubject = "CN=Zhang San, OU=Unit, O=Org, C=CN";  // the fake certificate's default

// The chooser's answer in a test: confirmed with a subject, or cancelled.
struct ChooserScript {
  bool confirms = false;
  std::string subject;
  // Counts the times the chooser was run, so a test can prove that it was not needed.
  int shown = 0;
};
// Kept outside the fixture because ScriptedChooser is a plain function and has no other way to
// reach its script.
ChooserScript chooser;

bool ScriptedChooser(const platform::ChooserList&, std::string& subject) {
  ++chooser.shown;
  if (chooser.confirms) subject = chooser.subject;
  return chooser.confirms;
}

// CryptoAPI returns signatures with the least significant byte first; the operations hand out the
// opposite order, so expected values are turned round here.
std::string Reversed(std::vector<uint8_t> bytes) { return std::string(bytes.rbegin(), bytes.rend()); }

class CertStoreTest : public KeyTableTest {
 protected:
  // The selected subject and the chooser runner are process-wide and would otherwise carry over
  // from the test before.
  void SetUp() override {
    KeyTableTest::SetUp();
    store.Reset();
    ops::SetSelectedSubject("");
    chooser = ChooserScript();
    platform::SetCertChooserRunner(nullptr);
  }
  void TearDown() override {
    // Checked before the reset below, while the store still shows what the test left behind.
    EXPECT_TRUE(store.AllClosed()) << "a store, certificate, context or hash was left open";
    EXPECT_EQ(keys.OpenSessions(), 0) << "a session was left open";
    platform::SetCertChooserRunner(nullptr);
    store.Reset();
    KeyTableTest::TearDown();
  }

  // Gives back the certificate in the store, so a test can change its other fields after adding
  // it.
  FakeCertificate& AddCert(const std::string& subject, const std::string& container = "Container 0") {
    FakeCertificate& cert = store.Add();
    cert.subject = subject;
    cert.containerName = container;
    return cert;
  }

  // Runs one text query and returns what was written. The buffer starts zeroed, so a query that
  // finds nothing or whose result does not fit reads as the empty text. The default of 128 bytes
  // sets the limits used in the query table.
  std::string Find(const char* subject, ops::StoreQuery query, uint32_t size = 128) {
    std::vector<char> buffer(size, '\0');
    ops::FindStoreCert(subject, query, buffer.data(), size, nullptr);
    return std::string(buffer.data());
  }

  // The count is returned through the last argument, with no subject and no text buffer. It starts
  // at 0, which is also what a failed lookup shows.
  uint32_t Count() {
    uint32_t count = 0;
    ops::FindStoreCert(nullptr, ops::StoreQuery::kCount, nullptr, 0, &count);
    return count;
  }

  FakeSystemStore& store = FakeSystemStore::Get();
};

// --- FindStoreCert ---

struct QueryCase {
  const char* name;
  ops::StoreQuery query;
  // Changes the default certificate before the lookup. The lambdas in the table capture nothing,
  // so they convert to this plain function pointer.
  void (*shape)(FakeCertificate&);
  const char* expected;
};

// Versions are stored from zero, so 2 reads as CERT_V3. Times lose their seconds without rounding:
// 23:59:59 gives 23:59. A 64-byte serial needs 128 hex digits and a NUL, one more than the
// 128-byte buffer, and is left out whole instead of being cut; the 128-character container name
// fails in the same way.
const QueryCase kQueryCases[] = {
    {"version3", ops::StoreQuery::kVersion, [](FakeCertificate& c) { c.version = 2; }, "CERT_V3"},
    {"version2", ops::StoreQuery::kVersion, [](FakeCertificate& c) { c.version = 1; }, "CERT_V2"},
    {"version1", ops::StoreQuery::kVersion, [](FakeCertificate& c) { c.version = 0; }, "CERT_V1"},
    {"versionOther", ops::StoreQuery::kVersion, [](FakeCertificate& c) { c.version = 3; }, "OTHER_CERT"},
    {"serialMostSignificantFirst", ops::StoreQuery::kSerial, [](FakeCertificate& c) { c.serial = {0x01, 0x2A}; },
     "012A"},
    {"serialOfTwentyBytes", ops::StoreQuery::kSerial,
     [](FakeCertificate& c) { c.serial = std::vector<uint8_t>(20, 0xAB); }, "ABABABABABABABABABABABABABABABABABABABAB"},
    {"startInUtcWithoutSeconds", ops::StoreQuery::kStart, [](FakeCertificate&) {}, "2024-03-05 08:07"},
    {"end", ops::StoreQuery::kEnd, [](FakeCertificate& c) { c.notAfter = {2031, 12, 31, 23, 59, 59}; },
     "2031-12-31 23:59"},
    {"publicKeyBase64", ops::StoreQuery::kPublicKey,
     [](FakeCertificate& c) { c.publicKey = {0x30, 0x03, 0x02, 0x01, 0x05}; }, "MAMCAQU="},
    {"container", ops::StoreQuery::kContainer, [](FakeCertificate& c) { c.containerName = "tarvel-c1"; },
     "tarvel-c1"},
    {"serialThatDoesNotFitIsLeftOut", ops::StoreQuery::kSerial,
     [](FakeCertificate& c) { c.serial = std::vector<uint8_t>(64, 0x11); }, ""},
    {"containerThatDoesNotFitIsLeftOut", ops::StoreQuery::kContainer,
     [](FakeCertificate& c) { c.containerName = std::string(128, 'c'); }, ""},
    {"unreadableSerialGivesNothing", ops::StoreQuery::kSerial,
     [](FakeCertificate& c) { c.unreadable.insert("Serial"); }, ""},
};

class CertStoreQueryTest : public CertStoreTest, public ::testing::WithParamInterface<QueryCase> {};

// Only the property under test differs from the default certificate, which is why the lookup can
// always use kSubject.
TEST_P(CertStoreQueryTest, WritesThePropertyOfTheCertificateFound) {
  GetParam().shape(store.Add());
  EXPECT_EQ(Find(kSubject.c_str(), GetParam().query), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Queries, CertStoreQueryTest, ::testing::ValuesIn(kQueryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 765 bytes is the longest key that fits 1024: 255 groups give 1020 characters and a NUL. One byte
// more starts another group and the text alone fills the buffer.
TEST_F(CertStoreTest, PublicKeyTakesItsThousandByteBuffer) {
  store.Add().publicKey = std::vector<uint8_t>(765, 0x42);  // 1020 characters
  EXPECT_EQ(Find(kSubject.c_str(), ops::StoreQuery::kPublicKey, 1024).size(), 1020u);
  store.certificates[0].publicKey.resize(768);  // 1024 characters and the NUL do not fit
  EXPECT_EQ(Find(kSubject.c_str(), ops::StoreQuery::kPublicKey, 1024), "");
}

TEST_F(CertStoreTest, CountAndFirstSubjectCompareNoSubject) {
  EXPECT_EQ(Count(), 0u);
  store.trace.clear();
  AddCert("CN=First");
  AddCert("CN=Second");
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(Find(nullptr, ops::StoreQuery::kFirstSubject, 1024), "CN=First");
  // The exact trace shows one open and one close for each query.
  EXPECT_THAT(store.Trace(), ElementsAre("OpenMyStore(" + std::string(kFakeCspName) + ")", "CloseMyStore",
                                         "OpenMyStore(" + std::string(kFakeCspName) + ")", "CloseMyStore"));
}

TEST_F(CertStoreTest, TheFirstMatchInStoreOrderWins) {
  AddCert("CN=Other", "c-other");
  AddCert(kSubject, "c-first");
  // Version 0 would read as CERT_V1, so the CERT_V3 below proves that the version also came from
  // the first match.
  AddCert(kSubject, "c-second").version = 0;
  EXPECT_EQ(Find(kSubject.c_str(), ops::StoreQuery::kContainer), "c-first");
  EXPECT_EQ(Find(kSubject.c_str(), ops::StoreQuery::kVersion), "CERT_V3");
}

// Five certificates with the right subject are passed over: another provider, a provider name in
// lower case, no name, an unreadable property and no property. None of them stops the search,
// since the sixth is still found.
TEST_F(CertStoreTest, OnlyCertificatesOfTheCspTakePart) {
  FakeCertificate& other = AddCert(kSubject, "c-other-csp");
  other.providerName = u"Microsoft Enhanced Cryptographic Provider v1.0";
  AddCert(kSubject, "c-case").providerName = u"morvane cryptographic service provider 41307";
  AddCert(kSubject, "c-no-name").hasProviderName = false;
  AddCert(kSubject, "c-unreadable").unreadable.insert("KeyProviderInfo");
  AddCert(kSubject, "c-no-property").hasKeyProvider = false;
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Find(kSubject.c_str(), ops::StoreQuery::kContainer), "");
  AddCert(kSubject, "c-ours");
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(Find(kSubject.c_str(), ops::StoreQuery::kContainer), "c-ours");
}

// The walk goes in store order and stops at a certificate with an empty subject: the one before it
// can be found, the one after it cannot. Once the first is erased, the empty one leads the store
// and even the first-subject query gives nothing.
TEST_F(CertStoreTest, AnEmptySubjectTextEndsEveryLookup) {
  AddCert("CN=Before", "c-before");
  AddCert("", "c-empty");
  AddCert(kSubject, "c-after");
  EXPECT_EQ(Count(), 3u) << "counting reads no subject";
  EXPECT_EQ(Find("CN=Before", ops::StoreQuery::kContainer), "c-before");
  EXPECT_EQ(Find(kSubject.c_str(), ops::StoreQuery::kContainer), "");
  EXPECT_EQ(Find("", ops::StoreQuery::kContainer), "") << "the empty text matches nothing either";
  store.certificates.erase(store.certificates.begin());
  EXPECT_EQ(Find(nullptr, ops::StoreQuery::kFirstSubject, 1024), "");
}

// The texts tried differ in case, in spacing, in the order of the parts or in the quotes, and none
// may match. A caller has to pass back the subject exactly as it was given.
TEST_F(CertStoreTest, SubjectsCompareByteForByte) {
  AddCert("CN=Zhang San, O=Org");
  AddCert("CN=\xE5\xBC\xA0\xE4\xB8\x89, O=\"Org\"", "c-chinese");
  for (const char* other : {"CN=zhang san, O=Org", "CN=Zhang San,O=Org", "CN=Zhang San, O=Org ", "O=Org, CN=Zhang San",
                            "CN=\xE5\xBC\xA0\xE4\xB8\x89, O=Org"})
    EXPECT_EQ(Find(other, ops::StoreQuery::kVersion), "") << other;
  EXPECT_EQ(Find("CN=\xE5\xBC\xA0\xE4\xB8\x89, O=\"Org\"", ops::StoreQuery::kContainer), "c-chinese");
}

// Key specifications 1 and 2 are the exchange and signature keys. With 3, a subject lookup takes
// the certificate whose usage byte is 0x30 and passes over those with no usage or with 0x80.
// Counting applies no such test, so it still sees both.
TEST_F(CertStoreTest, KeyUsageTestForOtherKeySpecifications) {
  FakeCertificate& noUsage = AddCert("CN=Spec 3", "c-no-usage");
  noUsage.keySpec = 3;
  FakeCertificate& encipherment = AddCert("CN=Spec 3", "c-encipherment");
  encipherment.keySpec = 3;
  encipherment.keyUsageByte = 0x30;
  EXPECT_EQ(Find("CN=Spec 3", ops::StoreQuery::kContainer), "c-encipherment");
  EXPECT_EQ(Find(nullptr, ops::StoreQuery::kFirstSubject, 1024), "CN=Spec 3");
  encipherment.keyUsageByte = 0x80;
  EXPECT_EQ(Find("CN=Spec 3", ops::StoreQuery::kContainer), "");
  EXPECT_EQ(Count(), 2u);
}

// Covers three separate causes: the CSP is not installed, the store cannot be opened, and the text
// that names the CSP is absent. They look the same to the caller, with no text or a count of 0.
TEST_F(CertStoreTest, NothingIsFoundWithoutTheCspOrItsStore) {
  AddCert(kSubject);
  store.providers.clear();
  EXPECT_EQ(Find(kSubject.c_str(), ops::StoreQuery::kVersion), "");
  store.providers = {kFakeCspName};
  store.Fail("OpenMyStore", kCryptFailure);
  EXPECT_EQ(Count(), 0u);
  machine.strings.erase(180);
  store.trace.clear();
  EXPECT_EQ(Find(kSubject.c_str(), ops::StoreQuery::kVersion), "");
  EXPECT_TRUE(store.Trace().empty()) << "no CSP name: the store is not opened";
}

// The subject buffer holds 1024 bytes. "CN=" and 1020 letters make 1023 characters and a NUL,
// which just fit; one letter more does not. Unlike an empty subject, the overlong one is passed
// over and the walk goes on to the next certificate.
TEST_F(CertStoreTest, ASubjectTextOverTheBufferMatchesNothing) {
  std::string longest = "CN=" + std::string(1020, 'a');
  AddCert(longest + "b", "c-over");
  AddCert(longest, "c-longest");
  EXPECT_EQ(Find(longest.c_str(), ops::StoreQuery::kContainer), "c-longest");
  EXPECT_EQ(Find(nullptr, ops::StoreQuery::kFirstSubject, 1024), longest);
}

// --- The property methods ---

TEST_F(CertStoreTest, PropertyMethods) {
  FakeCertificate& cert = AddCert(kSubject, "tarvel-c1");
  cert.serial = {0x01, 0x2A};
  const char* s = kSubject.c_str();
  EXPECT_EQ(ops::GetStoreCertVersion(s).text, "CERT_V3");
  EXPECT_EQ(ops::GetStoreCertSerialNumber(s).text, "012A");
  EXPECT_EQ(ops::GetStoreCertStartTime(s).text, "2024-03-05 08:07");
  EXPECT_EQ(ops::GetStoreCertEndTime(s).text, "2026-03-05 08:07");
  EXPECT_EQ(ops::GetStoreCertPublicKey(s).text, Base64Of(std::string(cert.publicKey.begin(), cert.publicKey.end())));
  EXPECT_EQ(ops::GetContainerNameByDN(s).text, "tarvel-c1");

  // An unknown subject is a success with empty text, while a null subject is a failure with no
  // value at all.
  ops::TextOutcome unknown = ops::GetStoreCertVersion("CN=Nobody");
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.kind, ops::TextOutcome::Kind::kText);
  EXPECT_EQ(unknown.text, "");
  ops::TextOutcome missing = ops::GetStoreCertVersion(nullptr);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.kind, ops::TextOutcome::Kind::kNone);
}

TEST_F(CertStoreTest, OverlongSubjectTextsAreRefusedBeforeTheStore) {
  AddCert(kSubject);
  // With its NUL this needs 1025 bytes. The 1023 characters tried below are accepted and merely
  // match no certificate, which still counts as success.
  std::string overlong(1024, 'x');
  for (auto method : {ops::GetStoreCertVersion, ops::GetStoreCertSerialNumber, ops::GetStoreCertStartTime,
                      ops::GetStoreCertEndTime, ops::GetStoreCertPublicKey, ops::GetContainerNameByDN}) {
    ops::TextOutcome outcome = method(overlong.c_str());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, kStatusInvalidArgument);
    EXPECT_TRUE(method(std::string(1023, 'x').c_str()).ok);
  }
  EXPECT_EQ(ops::SignBySubject(overlong.c_str(), "data").status, kStatusInvalidArgument);
  // The limit holds for the text to be signed as well as for the subject.
  EXPECT_EQ(ops::SignBySubject(kSubject.c_str(), overlong.c_str()).status, kStatusInvalidArgument);
}

// --- Signing ---

TEST_F(CertStoreTest, SignsWithTheExchangeKeyReversedIntoRsaOrder) {
  AddCert(kSubject, "c-sign");
  store.AddContainer("c-sign");
  store.trace.clear();
  ops::TextOutcome signed_ = ops::SignBySubject(kSubject.c_str(), "to sign");
  ASSERT_TRUE(signed_.ok);
  EXPECT_EQ(signed_.text, Base64Of(Reversed(FakeSystemStore::SignatureOf("c-sign", 1, "to sign"))));
  EXPECT_THAT(store.hashedData, ElementsAre("to sign"));
  EXPECT_THAT(store.Trace(),
              ElementsAre("OpenMyStore(" + std::string(kFakeCspName) + ")", "CloseMyStore", "OpenCspContainer(c-sign)",
                          "HashSha1", "SignHash(1)", "DestroyHash", "ReleaseCspContainer"));
}

TEST_F(CertStoreTest, SignsWithTheSignatureKeyWhenTheExchangeKeyCannot) {
  AddCert(kSubject, "c-sign");
  store.AddContainer("c-sign").exchangeKey = false;
  ops::TextOutcome signed_ = ops::SignBySubject(kSubject.c_str(), "to sign");
  EXPECT_EQ(signed_.text, Base64Of(Reversed(FakeSystemStore::SignatureOf("c-sign", 2, "to sign"))));
  store.containers["c-sign"].signatureKey = false;
  EXPECT_EQ(ops::SignBySubject(kSubject.c_str(), "to sign").kind, ops::TextOutcome::Kind::kNone);
}

// A null argument gives status 1, and a failing CSP call gives its own error code. That includes
// DestroyHash and ReleaseCspContainer: an error while cleaning up fails the call even though the
// signing itself went through.
TEST_F(CertStoreTest, CspSignTextStatuses) {
  AddCert(kSubject, "c-sign");
  store.AddContainer("c-sign");
  char result[1024] = {};
  EXPECT_EQ(ops::CspSignText(nullptr, "d", result), 1u);
  EXPECT_EQ(ops::CspSignText(kSubject.c_str(), nullptr, result), 1u);
  EXPECT_EQ(ops::CspSignText(kSubject.c_str(), "d", nullptr), 1u);
  for (const char* entry : {"OpenCspContainer", "HashSha1", "DestroyHash", "ReleaseCspContainer"}) {
    store.Fail(entry, kCryptFailure);
    EXPECT_EQ(ops::CspSignText(kSubject.c_str(), "d", result), kCryptFailure) << entry;
    EXPECT_TRUE(store.AllClosed()) << entry;
  }
  // Two failures are needed because signing falls back to the signature key; a single one would be
  // hidden by the second attempt. Both are used up by the next call, so the one after it succeeds.
  store.Fail("SignHash", kCryptFailure, 2);
  EXPECT_EQ(ops::CspSignText(kSubject.c_str(), "d", result), kCryptFailure);
  EXPECT_EQ(ops::CspSignText(kSubject.c_str(), "d", result), 0u);
}

TEST_F(CertStoreTest, NoCertificateOfThatSubjectSignsWithNoContainer) {
  AddCert(kSubject, "c-sign");
  store.AddContainer("c-sign");
  // With an empty container name available, opening one by mistake would succeed, so the result
  // alone might not reveal it; the trace check below does.
  store.AddContainer("");
  store.trace.clear();
  EXPECT_EQ(ops::SignBySubject("CN=Nobody", "data").kind, ops::TextOutcome::Kind::kNone);
  EXPECT_EQ(ops::SignBySubject(nullptr, "data").kind, ops::TextOutcome::Kind::kNone);
  EXPECT_EQ(ops::SignBySubject(kSubject.c_str(), nullptr).kind, ops::TextOutcome::Kind::kNone);
  // rfind with position 0 matches only at the start, so this asks whether the call begins with
  // that name.
  for (const std::string& call : store.Trace()) EXPECT_NE(call.rfind("OpenCspContainer", 0), 0u) << call;
}

// --- getCertInfo and the chooser ---

TEST_F(CertStoreTest, GetCertInfoNeedsAKey) {
  AddCert(kSubject);
  // An earlier choice must be dropped even when getCertInfo fails, or later calls would go on
  // using a certificate the user did not pick this time.
  ops::SetSelectedSubject("CN=Earlier");
  EXPECT_EQ(ops::GetCertInfo().kind, ops::TextOutcome::Kind::kNone);
  EXPECT_EQ(ops::SelectedSubject(), "");
  keys.AddReader(kReader);
  keys.Fail("ZSListReaders", kLibraryFailure);
  EXPECT_EQ(ops::GetCertInfo().kind, ops::TextOutcome::Kind::kNone);
}

// With a key present but no certificate the result is a success with empty text, unlike the case
// without a key. A single certificate is selected at once; the chooser is installed just to show
// that it is not run.
TEST_F(CertStoreTest, GetCertInfoTakesNoneOrOneWithoutTheChooser) {
  keys.AddReader(kReader);
  platform::SetCertChooserRunner(ScriptedChooser);
  ops::TextOutcome none = ops::GetCertInfo();
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.text, "");
  AddCert(kSubject);
  ops::TextOutcome one = ops::GetCertInfo();
  EXPECT_TRUE(one.ok);
  EXPECT_EQ(one.text, kSubject);
  EXPECT_EQ(ops::SelectedSubject(), kSubject);
  EXPECT_EQ(chooser.shown, 0);
}

// Without a runner the call behaves as if the user had cancelled. A confirmed choice is both
// returned and remembered, and a later cancel clears it again.
TEST_F(CertStoreTest, GetCertInfoAsksTheChooserWhenSeveralQualify) {
  keys.AddReader(kReader);
  AddCert("CN=One");
  AddCert("CN=Two");
  AddCert("CN=Three");
  ops::SetSelectedSubject("CN=Earlier");
  EXPECT_EQ(ops::GetCertInfo().kind, ops::TextOutcome::Kind::kNone) << "no chooser installed: cancelled";
  EXPECT_EQ(ops::SelectedSubject(), "");

  platform::SetCertChooserRunner(ScriptedChooser);
  chooser.confirms = true;
  chooser.subject = "CN=Two";
  ops::TextOutcome picked = ops::GetCertInfo();
  EXPECT_TRUE(picked.ok);
  EXPECT_EQ(picked.text, "CN=Two");
  EXPECT_EQ(ops::SelectedSubject(), "CN=Two");

  chooser.confirms = false;
  EXPECT_EQ(ops::GetCertInfo().kind, ops::TextOutcome::Kind::kNone);
  EXPECT_EQ(ops::SelectedSubject(), "");
  // The first call had no runner installed, so only the confirmed and the cancelled one count.
  EXPECT_EQ(chooser.shown, 2);
  EXPECT_TRUE(store.AllClosed()) << "the store is closed while the chooser is shown";
}

TEST_F(CertStoreTest, ChooserRowsInStoreOrder) {
  FakeCertificate& signing = AddCert("CN=One");
  signing.displayName = "One";
  FakeCertificate& exchange = AddCert("CN=Two");
  exchange.keySpec = 1;
  exchange.displayName = "Two";
  exchange.notAfter = {2030, 1, 2, 3, 4, 5};
  FakeCertificate& other = AddCert("CN=Spec 3");
  other.keySpec = 3;
  other.keyUsageByte = 0x10;
  AddCert("CN=Four").displayName = "Four";
  std::vector<ops::ChooserRow> rows;
  ASSERT_TRUE(ops::CollectChooserRows(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].keySpec, 2u);
  EXPECT_EQ(rows[0].holder, "One");
  EXPECT_EQ(rows[0].issuer, "Tarvel Test CA");
  EXPECT_EQ(rows[0].startDate, "2024-03-05");
  EXPECT_EQ(rows[0].subject, "CN=One");
  EXPECT_EQ(rows[1].keySpec, 1u);
  EXPECT_EQ(rows[1].endDate, "2030-01-02");
  EXPECT_EQ(rows[2].subject, "CN=Four");
  EXPECT_EQ(store.Trace().front(), "OpenMyStore()");

  store.certificates[1].issuer = "";
  ASSERT_TRUE(ops::CollectChooserRows(rows));
  ASSERT_EQ(rows.size(), 3u) << "an issuer is only shown";
  EXPECT_EQ(rows[1].issuer, "");

  store.certificates[0].subject = "CN=" + std::string(ops::kChooserRowTextBytes - 3, 'x');  // 256 bytes: no room for the NUL
  ASSERT_TRUE(ops::CollectChooserRows(rows));
  ASSERT_EQ(rows.size(), 2u) << "a subject that does not fit a row gets none";
  EXPECT_EQ(rows[0].subject, "CN=Two");

  store.certificates[1].displayName = "";
  ASSERT_TRUE(ops::CollectChooserRows(rows));
  EXPECT_TRUE(rows.empty()) << "an empty holder ends the list";
  store.certificates[1].displayName = "Two";
  store.certificates[3].subject = "";
  ASSERT_TRUE(ops::CollectChooserRows(rows));
  EXPECT_EQ(rows.size(), 1u) << "an empty subject ends the list";

  store.Fail("OpenMyStore", kFakeCryptStatusNoProvider);
  EXPECT_FALSE(ops::CollectChooserRows(rows));
  EXPECT_TRUE(rows.empty());
}

// --- The key that holds the selected certificate ---

class SelectedKeyTest : public CertStoreTest {
 protected:
  // Two keys share the container "c-a", but only Reader 1 has "c-held", the container named by the
  // store's certificate. A search that took the first key would end at Reader 0. The held
  // certificate is stored for the exchange key, 1, and not for the signature key.
  void SetUp() override {
    CertStoreTest::SetUp();
    keys.AddReader("Reader 0").key.containers = {"c-a"};
    FakeKey& holder = keys.AddReader("Reader 1").key;
    holder.containers = {"c-a", "c-held"};
    holder.serial = {0x54, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
    holder.certificates[{"c-held", 1}] = std::string("\x30\x01\x01", 3);
    AddCert(kSubject, "c-held");
  }
  // Sets what a successful getCertInfo leaves behind, without running it.
  void Select() {
    ops::SetSelectedSubject(kSubject);
  }
};

// The text argument must not be null or empty, but its content does not matter. Failing to list
// the readers or to read a reader's state ends the search with the library's status; a key that
// cannot be opened is passed over, so the result is that no key was found.
TEST_F(SelectedKeyTest, FindKeyOfSelectedCertStatuses) {
  std::string reader;
  EXPECT_EQ(ops::FindKeyOfSelectedCert("x", reader), kStatusNoKeyAtIndex) << "nothing selected";
  Select();
  EXPECT_EQ(ops::FindKeyOfSelectedCert("", reader), kStatusBadKeyIndex);
  EXPECT_EQ(ops::FindKeyOfSelectedCert(nullptr, reader), kStatusBadKeyIndex);
  EXPECT_EQ(ops::FindKeyOfSelectedCert("any text", reader), 0u);
  EXPECT_EQ(reader, "Reader 1");
  keys.Fail("ZSListReaders", kLibraryFailure);
  EXPECT_EQ(ops::FindKeyOfSelectedCert("x", reader), kLibraryFailure);
  keys.Fail("ZSGetDevState", kLibraryFailure, "Reader 1");
  EXPECT_EQ(ops::FindKeyOfSelectedCert("x", reader), kLibraryFailure);
  keys.Fail("ZSConnectDev", kLibraryFailure, "Reader 1");
  EXPECT_EQ(ops::FindKeyOfSelectedCert("x", reader), kStatusNoKeyAtIndex) << "a key that cannot be opened";
  // The new name begins with the wanted one, so a comparison of prefixes would wrongly accept it.
  keys.FindReader("Reader 1")->key.containers = {"c-held-not"};
  EXPECT_EQ(ops::FindKeyOfSelectedCert("x", reader), kStatusNoKeyAtIndex);
}

// The eight serial bytes become 16 hex digits, zeros included. A key that is found but whose
// serial cannot be read gives success with empty text, while no matching key, or a null or empty
// argument, gives no value.
TEST_F(SelectedKeyTest, GetHardIdGivesTheSerialOfTheKeyHoldingTheContainer) {
  EXPECT_EQ(ops::GetHardId("x").kind, ops::TextOutcome::Kind::kNone) << "before any getCertInfo";
  Select();
  ops::TextOutcome id = ops::GetHardId("whatever text");
  EXPECT_TRUE(id.ok);
  EXPECT_EQ(id.text, "5456000000000002");
  EXPECT_EQ(ops::GetHardId(nullptr).kind, ops::TextOutcome::Kind::kNone);
  EXPECT_EQ(ops::GetHardId("").kind, ops::TextOutcome::Kind::kNone);
  keys.Fail("ZSGetSerial", kLibraryFailure);
  ops::TextOutcome unread = ops::GetHardId("x");
  EXPECT_TRUE(unread.ok);
  EXPECT_EQ(unread.text, "") << "a key that is found but cannot be read";
  keys.FindReader("Reader 1")->state = 0;
  EXPECT_EQ(ops::GetHardId("x").kind, ops::TextOutcome::Kind::kNone) << "the key was removed";
}

TEST_F(SelectedKeyTest, GetCertFileReadsTheSignatureCertificateElseTheExchangeOne) {
  EXPECT_EQ(ops::GetCertFile("x").text, "") << "before any getCertInfo";
  Select();
  EXPECT_EQ(ops::GetCertFile("x").text, Base64Of(std::string("\x30\x01\x01", 3)));
  // A missing certificate costs one call and a successful read two: one try for the signature
  // certificate, then two for the exchange one. Once a signature certificate exists, two calls are
  // enough.
  EXPECT_THAT(keys.TraceOf("ZSReadCert"), ElementsAre("ZSReadCert(Reader 1)", "ZSReadCert(Reader 1)",
                                                      "ZSReadCert(Reader 1)"));
  FakeKey& holder = keys.FindReader("Reader 1")->key;
  holder.certificates[{"c-held", 2}] = std::string("\x30\x01\x02", 3);
  keys.ClearTrace();
  EXPECT_EQ(ops::GetCertFile("x").text, Base64Of(std::string("\x30\x01\x02", 3)));
  EXPECT_THAT(keys.TraceOf("ZSReadCert"), ElementsAre("ZSReadCert(Reader 1)", "ZSReadCert(Reader 1)"));
}

// The four leading bytes are a DER header whose length leaves them out: 0x07FC is 2044, and 4 more
// make 2048, which just fits and gives 683 groups or 2732 characters. One byte more yields the
// empty text.
TEST_F(SelectedKeyTest, GetCertFileGivesTheEmptyTextOnEveryFailure) {
  Select();
  FakeKey& holder = keys.FindReader("Reader 1")->key;
  holder.certificates[{"c-held", 2}] = std::string("\x30\x82\x07\xFD") + std::string(2045, 'Z');  // 2049 bytes
  EXPECT_EQ(ops::GetCertFile("x").text, "") << "past the 2048-byte buffer";
  holder.certificates[{"c-held", 2}] = std::string("\x30\x82\x07\xFC") + std::string(2044, 'Z');  // 2048 bytes
  EXPECT_EQ(ops::GetCertFile("x").text.size(), 2732u);
  EXPECT_EQ(ops::GetCertFile("").text, "");
  holder.certificates.clear();
  EXPECT_EQ(ops::GetCertFile("x").text, "");
  // Even a null argument counts as success here, in contrast to GetHardId, so a caller can tell a
  // failure only by the empty text.
  ops::TextOutcome removed = ops::GetCertFile(nullptr);
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.text, "");
}

}  // namespace
