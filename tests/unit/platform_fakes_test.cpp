// The fakes of the platform seams behave as the operations' tests assume:
// the store walk and its handles, CSP signing, the drive device reading the
// request record, the place of SSL events among the library calls.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_system_store.h"
#include "fake_key_drive.h"
#include "fake_key_table.h"
#include "fake_ssl_cache.h"
#include "platform/system_store.h"
#include "platform/key_drive.h"
#include "platform/skf_loader.h"
#include "platform/ssl_cache.h"
#include "token/token_api.h"

namespace {

using ::testing::ElementsAre;

// --- Certificate store ---

class CertStoreFakeTest : public ::testing::Test {
 protected:
  // The fake is one shared instance, so whatever a test adds or scripts would reach the next test
  // without the reset on both sides.
  void SetUp() override { store.Reset(); }
  void TearDown() override { store.Reset(); }

  // Uses EXPECT, since ASSERT returns without a value and does not compile in a function that
  // returns a pointer. After a failed open the test goes on with whatever the call left in the
  // pointer, which starts as null.
  platform::CertStore* OpenStore() {
    platform::CertStore* opened = nullptr;
    EXPECT_EQ(platform::OpenMyStore(kFakeCspName, opened), 0u);
    return opened;
  }

  FakeSystemStore& store = FakeSystemStore::Get();
};

// The certificate without a key provider stands in the middle, so the walk has to step over it and
// still reach the one behind it.
TEST_F(CertStoreFakeTest, WalkGivesKeyProviderCertificatesInStoreOrderHoldingOneAtATime) {
  store.Add().subject = "CN=First";
  FakeCertificate& plain = store.Add();
  plain.subject = "CN=No key provider";
  plain.hasKeyProvider = false;
  store.Add().subject = "CN=Third";

  platform::CertStore* opened = OpenStore();
  std::vector<std::string> subjects;
  platform::StoreCertificate* certificate = nullptr;
  // Null starts the walk; after that each call takes the previous certificate and gives the next.
  // The held count stays at 1 inside the loop, so the call also releases the certificate passed
  // in, and a loop that runs to the end has nothing left to release.
  while ((certificate = platform::NextKeyProviderCertificate(opened, certificate)) != nullptr) {
    EXPECT_EQ(store.HeldCertificates(), 1);
    std::string subject;
    ASSERT_TRUE(platform::ReadSubjectText(certificate, subject));
    subjects.push_back(subject);
  }
  EXPECT_THAT(subjects, ElementsAre("CN=First", "CN=Third"));
  EXPECT_EQ(store.HeldCertificates(), 0);
  EXPECT_EQ(platform::CloseMyStore(opened), 0u);
  EXPECT_TRUE(store.AllClosed());
}

// The walk stops after the first of two certificates and never releases it, so closing the store
// has to free it for AllClosed to hold.
TEST_F(CertStoreFakeTest, ForcedCloseFreesACertificateKeptFromAnEarlyStop) {
  store.Add();
  store.Add();
  platform::CertStore* opened = OpenStore();
  platform::StoreCertificate* first = platform::NextKeyProviderCertificate(opened, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(platform::CloseMyStore(opened), 0u);
  EXPECT_TRUE(store.AllClosed());
  // The certificate went with its store: using it is an error of the caller.
  std::string subject;
  // The macro catches the failure that the fake reports and demands exactly one whose text
  // contains "not open". A plain call here would fail this test instead.
  EXPECT_NONFATAL_FAILURE(platform::ReadSubjectText(first, subject), "not open");
  EXPECT_NONFATAL_FAILURE(platform::ReleaseCertificate(first), "not open");
}

// One open: the CSP name passed, which may be null, and the status expected, where 0 means that
// the store opened.
struct StoreOpenCase {
  const char* cspName;
  uint32_t status;
};

class CertStoreOpen : public CertStoreFakeTest, public ::testing::WithParamInterface<StoreOpenCase> {};

TEST_P(CertStoreOpen, NeedsTheCspOnlyWhenOneIsNamed) {
  platform::CertStore* opened = nullptr;
  EXPECT_EQ(platform::OpenMyStore(GetParam().cspName, opened), GetParam().status);
  // The store pointer is set exactly when the status is 0, so callers may test either.
  EXPECT_EQ(opened != nullptr, GetParam().status == 0);
  // In the failing case this passes the null left by the open, and the fake must still count
  // everything as closed.
  platform::CloseMyStore(opened);
  EXPECT_TRUE(store.AllClosed());
}

// A null name opens the store without looking for a provider, while a name the fake does not know
// gives the no-provider status and no store.
INSTANTIATE_TEST_SUITE_P(Providers, CertStoreOpen,
                         ::testing::Values(StoreOpenCase{kFakeCspName, 0},
                                           StoreOpenCase{"Another CSP", kFakeCryptStatusNoProvider},
                                           StoreOpenCase{nullptr, 0}));

TEST_F(CertStoreFakeTest, UnreadablePropertiesFailAloneAndMissingKeyUsageIsNoByte) {
  FakeCertificate& fake = store.Add();
  // Only the subject is made unreadable; the issuer of the same certificate must still be read.
  fake.unreadable = {"Subject"};
  platform::CertStore* opened = OpenStore();
  platform::StoreCertificate* certificate = platform::NextKeyProviderCertificate(opened, nullptr);
  std::string text;
  EXPECT_FALSE(platform::ReadSubjectText(certificate, text));
  EXPECT_TRUE(platform::ReadIssuerName(certificate, text));
  uint8_t usage = 0;
  EXPECT_FALSE(platform::ReadKeyUsageByte(certificate, usage));
  // Set after the certificate was handed out: the fake looks the property up at each read, so the
  // same handle that had no usage byte now gives 0x10.
  fake.keyUsageByte = 0x10;
  EXPECT_TRUE(platform::ReadKeyUsageByte(certificate, usage));
  EXPECT_EQ(usage, 0x10);
  platform::ReleaseCertificate(certificate);
  platform::CloseMyStore(opened);
}

// The keys the container holds, the key spec asked for in the signing call, and the status that
// call must give.
struct SignCase {
  bool exchangeKey;
  bool signatureKey;
  uint32_t keySpec;
  uint32_t status;
};

class CspSigning : public CertStoreFakeTest, public ::testing::WithParamInterface<SignCase> {};

TEST_P(CspSigning, SignsOnlyWithAKeyTheContainerHolds) {
  FakeContainer& keys = store.AddContainer("Container 0");
  keys.exchangeKey = GetParam().exchangeKey;
  keys.signatureKey = GetParam().signatureKey;
  platform::CspContainer* container = nullptr;
  ASSERT_EQ(platform::OpenCspContainer(kFakeCspName, "Container 0", container), 0u);
  const std::string data = "to be signed";
  platform::CspHash* hash = nullptr;
  ASSERT_EQ(platform::HashSha1(container, reinterpret_cast<const uint8_t*>(data.data()), data.size(), hash), 0u);

  std::vector<uint8_t> signature;
  EXPECT_EQ(platform::SignHash(hash, GetParam().keySpec, signature), GetParam().status);
  if (GetParam().status == 0) {
    EXPECT_EQ(signature, FakeSystemStore::SignatureOf("Container 0", GetParam().keySpec, data));
    EXPECT_NE(signature, FakeSystemStore::SignatureOf("Container 0", 3 - GetParam().keySpec, data));
  } else {
    EXPECT_TRUE(signature.empty());
  }
  EXPECT_EQ(platform::DestroyHash(hash), 0u);
  EXPECT_EQ(platform::ReleaseCspContainer(container), 0u);
  EXPECT_TRUE(store.AllClosed());
  EXPECT_THAT(store.hashedData, ElementsAre(data));
}

// The third and fifth rows hold just the key that was not asked for: the fake must refuse and not
// fall back to it.
INSTANTIATE_TEST_SUITE_P(
    Keys, CspSigning,
    ::testing::Values(SignCase{true, true, platform::kExchangeKey, 0}, SignCase{true, true, platform::kSignatureKey, 0},
                      SignCase{false, true, platform::kExchangeKey, kFakeCryptStatusNoKey},
                      SignCase{false, true, platform::kSignatureKey, 0},
                      SignCase{true, false, platform::kSignatureKey, kFakeCryptStatusNoKey}));

// Each scripted status is used up by one call: the first open fails and the second, with the same
// arguments, succeeds. The release reports its failure but still gives the container up, so
// AllClosed holds and the caller has nothing to repeat.
TEST_F(CertStoreFakeTest, ScriptedFailureHitsOnlyTheNextCallAndAFailingReleaseStillFrees) {
  constexpr uint32_t kScripted = 0x0C000042u;
  store.AddContainer("Container 0");
  store.Fail("OpenCspContainer", kScripted);
  store.Fail("ReleaseCspContainer", kScripted);
  platform::CspContainer* container = nullptr;
  EXPECT_EQ(platform::OpenCspContainer(kFakeCspName, "Container 0", container), kScripted);
  EXPECT_EQ(container, nullptr);
  EXPECT_EQ(platform::OpenCspContainer(kFakeCspName, "Container 0", container), 0u);
  EXPECT_EQ(platform::ReleaseCspContainer(container), kScripted);
  EXPECT_TRUE(store.AllClosed());
  // The failed open is in the trace too, so tests can count attempts and not just successes.
  EXPECT_THAT(store.Trace(), ElementsAre("OpenCspContainer(Container 0)", "OpenCspContainer(Container 0)",
                                         "ReleaseCspContainer"));
}

// --- Drive devices ---

constexpr uint8_t kIdentify = 0x05;
// Like kIdentify, a value for the second command byte, which BuildRequest writes behind 0xFF; a
// send therefore appears in the trace as "FF 02".
constexpr uint8_t kSend = 0x02;
constexpr uint8_t kReceive = 0x03;

// A request record as the key's clock command lays it out.
void BuildRequest(uint8_t (&record)[platform::kScsiRequestSize], uint8_t command, uint8_t dataIn, uint8_t* data,
                  uint32_t length) {
  // Clears every field that is not set below, among them the SCSI status that the tests read back
  // after the call.
  std::memset(record, 0, sizeof(record));
  uint16_t recordLength = fake_scsi::kRecordLength;
  // The multi-byte fields are copied with memcpy because the record is a plain byte array, whose
  // offsets need not suit the alignment of the field's type.
  std::memcpy(record + fake_scsi::kLength, &recordLength, sizeof(recordLength));
  record[fake_scsi::kTargetId] = 1;
  record[fake_scsi::kCdbLength] = 10;
  record[fake_scsi::kSenseInfoLength] = 24;
  record[fake_scsi::kDataIn] = dataIn;
  std::memcpy(record + fake_scsi::kDataTransferLength, &length, sizeof(length));
  // This stores the address and not the bytes, so the caller's buffer must stay alive and in place
  // until the request has been sent.
  std::memcpy(record + fake_scsi::kDataBuffer, &data, sizeof(data));
  record[fake_scsi::kCdb] = 0xFF;
  record[fake_scsi::kCdb + 1] = command;
}

// The length field works both ways: it goes in as the size of the buffer and comes back as the
// number of bytes delivered.
uint32_t Transferred(const uint8_t (&record)[platform::kScsiRequestSize]) {
  uint32_t length;
  std::memcpy(&length, record + fake_scsi::kDataTransferLength, sizeof(length));
  return length;
}

class KeyDriveFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drives.Reset();
    FakeDrive& key = drives.Add('K');
    key.identity = {0x78, 0x56, 0x34, 0x12};
    key.answer = {0xAA, 0xBB, 0xCC, 0x90, 0x00};
  }
  void TearDown() override { drives.Reset(); }

  FakeKeyDrive& drives = FakeKeyDrive::Get();
};

// One request and its result. bufferSize is what the record offers, and delivered may be shorter.
struct ExchangeCase {
  uint8_t command;
  uint8_t dataIn;
  uint32_t bufferSize;
  uint8_t scsiStatus;
  std::vector<uint8_t> delivered;  // into the data buffer, counted in DataTransferLength
};

class KeyDriveExchange : public KeyDriveFakeTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(KeyDriveExchange, DeviceAnswersThroughTheRecordsDataBuffer) {
  platform::DriveDevice* drive = nullptr;
  ASSERT_EQ(platform::OpenDriveDevice('K', drive), 0u);
  std::vector<uint8_t> buffer(GetParam().bufferSize, 0);
  uint8_t record[platform::kScsiRequestSize];
  BuildRequest(record, GetParam().command, GetParam().dataIn, buffer.data(), GetParam().bufferSize);
  // The call gives 0 even for a command the device refuses; the refusal is found only in the
  // record's SCSI status.
  EXPECT_EQ(platform::SendScsiPassThrough(drive, record), 0u);
  EXPECT_EQ(record[fake_scsi::kScsiStatus], GetParam().scsiStatus);
  // Must be an ASSERT: the next line builds a range from this count, and a count larger than the
  // buffer would run past its end.
  ASSERT_EQ(Transferred(record), GetParam().delivered.size());
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + Transferred(record)), GetParam().delivered);
  platform::CloseDriveDevice(drive);
  EXPECT_EQ(drives.OpenDevices(), 0);
}

// The five-byte answer fits into 5120 bytes and is counted as 5; a buffer of 3 gets the first
// three bytes, still with status 0. A receive marked as not reading data, or an unknown command
// such as 0x07, ends in a check condition with a count of 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, KeyDriveExchange,
    ::testing::Values(ExchangeCase{kIdentify, 1, 60, 0, {0x78, 0x56, 0x34, 0x12}},
                      ExchangeCase{kReceive, 1, 5120, 0, {0xAA, 0xBB, 0xCC, 0x90, 0x00}},
                      ExchangeCase{kReceive, 1, 3, 0, {0xAA, 0xBB, 0xCC}},
                      ExchangeCase{kReceive, 0, 5120, fake_scsi::kCheckCondition, {}},
                      ExchangeCase{0x07, 1, 60, fake_scsi::kCheckCondition, {}}));

TEST_F(KeyDriveFakeTest, SendKeepsTheCommandBytesAndTheRecordAsSent) {
  uint8_t command[] = {0x80, 0x34, 0x00, 0x01, 0x06, 0x24, 0x03, 0x05, 0x08, 0x07, 0x06};
  platform::DriveDevice* drive = nullptr;
  ASSERT_EQ(platform::OpenDriveDevice('K', drive), 0u);
  uint8_t record[platform::kScsiRequestSize];
  BuildRequest(record, kSend, 0, command, sizeof(command));
  EXPECT_EQ(platform::SendScsiPassThrough(drive, record), 0u);
  EXPECT_EQ(record[fake_scsi::kScsiStatus], 0);
  platform::CloseDriveDevice(drive);

  ASSERT_EQ(drives.drives['K'].sent.size(), 1u);
  EXPECT_EQ(drives.drives['K'].sent[0], std::vector<uint8_t>(std::begin(command), std::end(command)));
  ASSERT_EQ(drives.requests.size(), 1u);
  // Compares every byte, including the stored data address, which matches because both records
  // point to the same command array.
  EXPECT_EQ(0, std::memcmp(drives.requests[0].record.data(), record, sizeof(record)));
  EXPECT_THAT(drives.Trace(), ElementsAre("Open(K)", "Send(K, FF 02)", "Close(K)"));
}

TEST_F(KeyDriveFakeTest, LettersWithoutDeviceOrWithAScriptedFailureDoNotOpen) {
  constexpr uint32_t kScripted = 0x0D000042u;
  drives.Add('Y');
  // The failure is tied to the letter Y, so the attempt on Z before it does not use it up and K
  // still opens.
  drives.Fail("OpenDriveDevice", kScripted, 'Y');
  platform::DriveDevice* drive = nullptr;
  EXPECT_EQ(platform::OpenDriveDevice('Z', drive), kFakeDriveStatusNoDevice);
  EXPECT_EQ(platform::OpenDriveDevice('Y', drive), kScripted);
  EXPECT_EQ(drive, nullptr);
  EXPECT_EQ(platform::OpenDriveDevice('K', drive), 0u);
  platform::CloseDriveDevice(drive);
  EXPECT_EQ(drives.OpenDevices(), 0);
}

TEST_F(KeyDriveFakeTest, RecordOfAnotherLengthIsRefusedAsWindowsRefusesIt) {
  platform::DriveDevice* drive = nullptr;
  ASSERT_EQ(platform::OpenDriveDevice('K', drive), 0u);
  uint8_t buffer[60] = {};
  uint8_t record[platform::kScsiRequestSize];
  BuildRequest(record, kIdentify, 1, buffer, sizeof(buffer));
  // Overwrites the low byte of the two-byte length that BuildRequest set. A wrong length fails the
  // call itself, unlike a refused command, and nothing is written to the buffer.
  record[fake_scsi::kLength] = 44;
  EXPECT_EQ(platform::SendScsiPassThrough(drive, record), kFakeDriveStatusBadRequest);
  EXPECT_EQ(buffer[0], 0);
  platform::CloseDriveDevice(drive);
}

// --- SSL state ---

class SslCacheFakeTest : public KeyTableTest {
 protected:
  // An override replaces the base's SetUp, so the key table is prepared only because it is called
  // here.
  void SetUp() override {
    KeyTableTest::SetUp();
    ssl.Reset();
  }
  FakeSslCache& ssl = FakeSslCache::Get();
};

// SSL events and library calls are kept in two separate traces. keyTracePosition joins them: it is
// the number of library calls made before the event, here 0 for the sleep and 1 for the clearing
// after ZSClearAllPin.
TEST_F(SslCacheFakeTest, EventsKnowTheirPlaceAmongTheLibraryCalls) {
  platform::SleepMilliseconds(2000);
  // ASSERT ends the test here if the entry is null; the next line would otherwise call through a
  // null pointer.
  ASSERT_NE(GetTokenApi()->ZSClearAllPin, nullptr);
  GetTokenApi()->ZSClearAllPin();
  platform::ClearSslState();
  EXPECT_THAT(ssl.Trace(), ElementsAre("Sleep(2000)", "ClearSslState"));
  ASSERT_THAT(keys.Trace(), ElementsAre("ZSClearAllPin"));
  EXPECT_EQ(ssl.events[0].keyTracePosition, 0u);
  EXPECT_EQ(ssl.events[1].keyTracePosition, 1u);
}

// --- SKF library location ---

TEST(SkfLibraryLocation, FollowsTheProcessesWow64State) {
  FakePlatform::Get().Reset();
  EXPECT_STREQ(platform::SkfLibraryPath(), "C:\\Windows\\System32\\SKFAPI58214.dll");
  // The path follows the flag at each call, so it may not be remembered from the first one.
  FakePlatform::Get().wow64Host = true;
  EXPECT_STREQ(platform::SkfLibraryPath(), "C:\\Windows\\SysWOW64\\SKFAPI58214.dll");
  // There is no fixture to clean up here. The checks above are EXPECTs, so this line is reached
  // even when one fails and the flag does not leak into other tests.
  FakePlatform::Get().Reset();
}

}  // namespace
