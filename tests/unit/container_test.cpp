// Containers and on-key certificates against the fake key table: the user-PIN
// gate before every change, the buffer limits, the two front-ends' forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base64_text.h"
#include "fake_key_table.h"
#include "npapi/method_table.h"
#include "ops/container.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using ops::FrontEnd;

// Exercises the container and certificate operations, and one plug-in method row, against the fake
// state that KeyTableTest supplies as keys and machine. A test arranges containers, certificates,
// cached PINs or files, calls an operation, then checks the outcome and often the trace of library
// entry points. Reads come first. A parameterised suite then puts creating, deleting and importing
// through the same PIN scenarios, and the last test shows that refused input leaves the trace
// empty.
constexpr char kReader[] = "Reader 0";
// Forms the PIN cache key together with the reader name. If it did not match the fake's serial,
// the tests that call CachePin would meet the PIN dialog.
constexpr char kSerialDigits[] = "123456789ABCDEF0";  // the fake key's serial
constexpr char kUserPin[] = "11111111";
constexpr char kP12Password[] = "p12-secret";
constexpr char kP12Path[] = "C:\\certs\\user.p12";
constexpr ZSTATUS kLibraryFailure = 0x0B000101u;

// Builds contents the fake accepts as a P12: P12Of("DER") is "p12:p12-secret:DER". The prefix
// takes 15 bytes, and the part after it is what a later ReadCert returns.
std::string P12Of(const std::string& certificate) { return std::string("p12:") + kP12Password + ":" + certificate; }

// Gives each test one reader, which the operations address as key index 0.
class ContainerTest : public KeyTableTest {
 protected:
  void SetUp() override {
    KeyTableTest::SetUp();
    keys.AddReader(kReader);
  }
  void TearDown() override {
    // Runs after every test of this fixture and of ContainerChange, so failing and refused calls
    // are held to closing their session too.
    EXPECT_EQ(keys.OpenSessions(), 0) << "a session was left open";
    KeyTableTest::TearDown();
  }
  // Hands out a reference, so edits to the containers or certificates are what the next operation
  // sees.
  FakeKey& key() { return keys.KeyIn(kReader); }
  void CachePin() { keys.cachedPins[{kReader, kSerialDigits}] = kUserPin; }
  // ZCOMListContainers of key 0 through the plug-in's row.
  std::string PluginList() {
    npapi::Arguments args;
    args.SetInteger(0, 0);
    // text() also flattens a failure into a string, namely the status as a decimal number.
    return npapi::FindMethodRow(npapi::MethodId::ZCOMListContainers)->run(args).text();
  }
};

// --- reading ---

TEST_F(ContainerTest, CountNameAndList) {
  key().containers = {"c1", "c2"};
  EXPECT_EQ(ops::GetContainerCount(0).value, 2);
  // Indexes count from zero, so 1 names the second container and 2 is already one past the end.
  ops::TextOutcome name = ops::GetContainerName(0, 1);
  EXPECT_TRUE(name.ok);
  EXPECT_EQ(name.text, "c2");
  EXPECT_EQ(ops::GetContainerName(0, 2).status, kFakeStatusNotFound);
  EXPECT_EQ(ops::ListContainers(0).text, "c1|c2|");
  EXPECT_EQ(PluginList(), "c1|c2|");

  // A key without containers is a success with an empty text, not a failure.
  key().containers.clear();
  EXPECT_EQ(ops::GetContainerCount(0).value, 0);
  ops::TextOutcome empty = ops::ListContainers(0);
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.text, "");
}

TEST_F(ContainerTest, ListWithoutItsFinalEmptyNameIsReadWithinItsLength) {
  key().containers = {"c1", "c2"};
  // Leaves out the empty name that otherwise closes the list. The reader of the list must then
  // stop at the reported length, or it would run past the returned bytes.
  keys.omitListTerminator = true;
  EXPECT_EQ(ops::ListContainers(0).text, "c1|c2|");
}

TEST_F(ContainerTest, ThePluginsListHoldsAtMost639Bytes) {
  // Nine names of 70 bytes make 639 bytes with their bars; a tenth byte more does not fit.
  for (int i = 0; i < 9; ++i) key().containers.push_back(std::string(70, static_cast<char>('a' + i)));
  EXPECT_EQ(PluginList().size(), 639u);
  // The list now needs 8 * 71 + 72 = 640 bytes. The plug-in's row answers with a status, while the
  // operation beneath it still returns the whole text.
  key().containers.back().push_back('z');
  EXPECT_EQ(PluginList(), std::to_string(static_cast<int32_t>(kStatusInvalidArgument)));
  EXPECT_EQ(ops::ListContainers(0).text.size(), 640u);
}

TEST_F(ContainerTest, CertificateTextUpTo3069Bytes) {
  // 3069 bytes are 1023 groups of three, which make 4092 Base64 characters without padding. One
  // byte more needs 1024 groups, or 4096 characters.
  key().certificates[{"c1", 2}] = std::string(3069, '\x5A');
  key().certificates[{"c1", 1}] = std::string(3070, '\x5A');
  for (FrontEnd frontEnd : {FrontEnd::kActiveX, FrontEnd::kPlugin}) {
    ops::TextOutcome fits = ops::ReadCert(frontEnd, 0, "c1", 2);
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(fits.text.size(), 4092u);
    EXPECT_EQ(fits.text, Base64Of(std::string(3069, '\x5A')));
    ops::TextOutcome tooLong = ops::ReadCert(frontEnd, 0, "c1", 1);
    // An oversized certificate gives success with an empty text, so a caller cannot tell it from
    // the outcome's ok flag. CertLength still reports the true size.
    EXPECT_TRUE(tooLong.ok);
    EXPECT_EQ(tooLong.text, "");
  }
  EXPECT_EQ(ops::CertLength(0, "c1", 1).value, 3070);
  // A failing number operation carries its status in value, cast to a signed integer.
  EXPECT_EQ(ops::CertLength(0, "c9", 1).value, static_cast<int32_t>(kFakeStatusNotFound));
}

TEST_F(ContainerTest, OnlyThePluginEndsOnAFailingLengthProbe) {
  key().certificates[{"c1", 2}] = "DER";
  keys.SetProbeStatus("ZSReadCert", kLibraryFailure);
  EXPECT_EQ(ops::ReadCert(FrontEnd::kActiveX, 0, "c1", 2).text, Base64Of("DER"));
  EXPECT_EQ(ops::ReadCert(FrontEnd::kPlugin, 0, "c1", 2).status, kLibraryFailure);
  // Two failures are queued because the ActiveX form ignores the first. A single one would be
  // spent on the probe and the fill would succeed.
  keys.Fail("ZSReadCert", kLibraryFailure, "", 2);  // the probe, then the fill
  EXPECT_EQ(ops::ReadCert(FrontEnd::kActiveX, 0, "c1", 2).status, kLibraryFailure);
}

// --- changes behind the user-PIN gate ---

struct ChangeCase {
  // Becomes the test's name suffix, so it must be unique in the table and made of characters
  // GoogleTest accepts.
  const char* name;
  // Called from the test body, after SetUp has put the container and the P12 file in place.
  std::function<ops::NumberOutcome()> change;
  const char* entry;  // the entry point that changes the key
};

class ContainerChange : public ContainerTest, public ::testing::WithParamInterface<ChangeCase> {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    // Deleting and importing need an existing container to work on.
    key().containers = {"c1"};
    machine.fileContents[kP12Path] = P12Of("DER");
  }
};

TEST_P(ContainerChange, CachedPinOpensTheGateWithoutADialog) {
  CachePin();
  ops::NumberOutcome outcome = GetParam().change();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.value, 0);
  EXPECT_EQ(machine.pinDialogsShown, 0);
  // Exactly one traced call shows that the change is made once.
  EXPECT_THAT(keys.TraceOf(GetParam().entry), ElementsAre(std::string(GetParam().entry) + "(" + kReader + ")"));
}

// The dialog is left unconfirmed here, which counts as cancelling. It is shown once and the
// changing entry point is not reached.
TEST_P(ContainerChange, CancelledDialogChangesNothing) {
  ops::NumberOutcome outcome = GetParam().change();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.value, static_cast<int32_t>(kStatusPinDialogCancelled));
  EXPECT_EQ(machine.pinDialogsShown, 1);
  EXPECT_THAT(keys.TraceOf(GetParam().entry), IsEmpty());
}

TEST_P(ContainerChange, TypedPinIsCachedForTheNextChange) {
  machine.pinDialogConfirms = true;
  machine.pinDialogPin = kUserPin;
  EXPECT_TRUE(GetParam().change().ok);
  // Looks under the same reader and serial pair that CachePin fills, so a later change would find
  // this PIN without a dialog.
  EXPECT_EQ(keys.cachedPins.count({kReader, kSerialDigits}), 1u);
  EXPECT_EQ(machine.pinDialogsShown, 1);
}

TEST_P(ContainerChange, FailuresOfTheKeyAreItsStatus) {
  CachePin();
  keys.Fail(GetParam().entry, kLibraryFailure);
  EXPECT_EQ(GetParam().change().value, static_cast<int32_t>(kLibraryFailure));
  EXPECT_EQ(ops::CreateContainer(8, "c2").value, static_cast<int32_t>(kStatusBadKeyIndex));
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerChange,
    ::testing::Values(ChangeCase{"Create", [] { return ops::CreateContainer(0, "c2"); }, "ZSCreateContainer"},
                      ChangeCase{"Delete", [] { return ops::DeleteContainer(0, "c1"); }, "ZSDelContainer"},
                      ChangeCase{"ImportFile",
                                 [] { return ops::ImportCertFile(0, "c1", 2, kP12Password, kP12Path); },
                                 "ZSImportP12Cert"},
                      ChangeCase{"ImportData",
                                 [] {
                                   // The temporary Base64 string lives until the call returns, so
                                   // its c_str() stays valid throughout.
                                   return ops::ImportCertData(FrontEnd::kActiveX, 0, "c1", 2, kP12Password,
                                                              Base64Of(P12Of("DER")).c_str());
                                 },
                                 "ZSImportP12Cert"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(ContainerTest, ImportedCertificateReadsBack) {
  CachePin();
  machine.fileContents[kP12Path] = P12Of("DER-1");
  EXPECT_TRUE(ops::ImportCertFile(0, "c1", 1, kP12Password, kP12Path).ok);
  EXPECT_EQ(ops::ReadCert(FrontEnd::kActiveX, 0, "c1", 1).text, Base64Of("DER-1"));
  // Line breaks and other bytes outside the alphabet are skipped.
  std::string text = Base64Of(P12Of("DER-2"));
  // The later position is filled first, so that this insertion does not shift the other one.
  text.insert(8, "\r\n");
  text.insert(4, " *");
  EXPECT_TRUE(ops::ImportCertData(FrontEnd::kPlugin, 0, "c1", 2, kP12Password, text.c_str()).ok);
  EXPECT_EQ(ops::ReadCert(FrontEnd::kPlugin, 0, "c1", 2).text, Base64Of("DER-2"));
  // The user PIN is cached, so the gate opens and the refusal comes from the P12 password.
  EXPECT_EQ(ops::ImportCertFile(0, "c1", 1, "wrong", kP12Path).value, static_cast<int32_t>(kFakeStatusBadArgument));
}

// --- refused before the key is touched ---

TEST_F(ContainerTest, RefusedInputNeverReachesTheKey) {
  // With the gate already open, a missing input check would let the call through to the key and
  // show in the trace.
  CachePin();
  machine.fileContents["C:\\big.p12"] = std::string(4097, 'p');
  // 4081 filler bytes after the 15-byte prefix make exactly 4096, and the contents remain an
  // importable P12.
  machine.fileContents["C:\\full.p12"] = P12Of(std::string(4096 - P12Of("").size(), 'd'));
  const std::string longestText(3095, 'A');  // the ActiveX buffer holds 3095 characters
  struct Case {
    const char* what;
    std::function<ops::NumberOutcome()> call;
    int32_t value;
  } cases[] = {
      {"no path", [] { return ops::ImportCertFile(0, "c1", 2, kP12Password, nullptr); },
       static_cast<int32_t>(kStatusP12Unreadable)},
      {"no file", [] { return ops::ImportCertFile(0, "c1", 2, kP12Password, "C:\\none.p12"); },
       static_cast<int32_t>(kStatusP12Unreadable)},
      {"file past 4096 bytes", [] { return ops::ImportCertFile(0, "c1", 2, kP12Password, "C:\\big.p12"); },
       static_cast<int32_t>(kStatusInvalidArgument)},
      {"text past 3095 characters",
       [&] { return ops::ImportCertData(FrontEnd::kActiveX, 0, "c1", 2, kP12Password, (longestText + "A").c_str()); },
       static_cast<int32_t>(kStatusInvalidArgument)},
      {"decoded past 3096 bytes",
       [] {
         // 3097 bytes encode to 4132 characters, more than the ActiveX form takes. The plug-in's
         // limit here applies to the decoded bytes.
         return ops::ImportCertData(FrontEnd::kPlugin, 0, "c1", 2, kP12Password,
                                    Base64Of(std::string(3097, 'x')).c_str());
       },
       static_cast<int32_t>(kStatusInvalidArgument)},
      {"delete without a name", [] { return ops::DeleteContainer(0, nullptr); }, 0},
  };
  for (const Case& c : cases) {
    ops::NumberOutcome outcome = c.call();
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_EQ(outcome.value, c.value) << c.what;
  }
  // The trace is not cleared between rows, so one check covers them all, including calls that
  // merely list readers.
  EXPECT_THAT(keys.Trace(), IsEmpty());

  // The largest inputs that fit are taken whole.
  EXPECT_TRUE(ops::ImportCertFile(0, "c1", 2, kP12Password, "C:\\full.p12").ok);
  // The outcomes of these two calls are not checked, because their contents are not in the P12Of
  // form. What matters is the length that reaches the library.
  ops::ImportCertData(FrontEnd::kActiveX, 0, "c1", 2, kP12Password, longestText.c_str());
  ops::ImportCertData(FrontEnd::kPlugin, 0, "c1", 2, kP12Password, Base64Of(std::string(3096, 'x')).c_str());
  // 3095 characters hold 773 whole groups of four, giving 2319 bytes; the three left over add
  // nothing.
  EXPECT_THAT(keys.importedLengths, ElementsAre(4096u, 3095u / 4 * 3, 3096u));
}

}  // namespace
