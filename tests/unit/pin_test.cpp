// PIN operations and the user-PIN gate against the fake key table and the
// fake PIN dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_key_table.h"
#include "ops/pin.h"
#include "platform/shared_pin_text.h"
#include "token/key_session.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The right and wrong cases below differ only in which of these constants is passed. The user PIN
// and the admin PIN are those a fresh fake key starts with, so kUserPin also serves as a wrong
// admin PIN.
constexpr char kReader[] = "Reader 0";
constexpr char kSerialDigits[] = "123456789ABCDEF0";  // the fake key's serial
constexpr char kUserPin[] = "11111111";
constexpr char kSoPin[] = "88888888";
constexpr char kNewPin[] = "22223333";
constexpr char kWrongPin[] = "00000000";

// Compares two PIN texts without printing either when they differ.
::testing::AssertionResult SamePin(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "PIN texts differ (lengths " << actual.size() << " and " << expected.size()
                                       << ")";
}

// One reader with one key is the starting point of each test. Tests call the operations in ops and
// then look at three places: the returned outcome, the cached PIN, and the trace of library calls
// kept by keys. Tests that need other conditions change the fake key, the reader list or the
// dialog answer themselves.
class PinTest : public KeyTableTest {
 protected:
  void SetUp() override {
    KeyTableTest::SetUp();
    keys.AddReader(kReader);
    // The shared PIN text is static state that outlives a test, so text left by an earlier one
    // would spoil the later checks that it is empty.
    SharedPinText::Clear();
  }
  // A reference to the live fake key, so a test can set its PIN or its remaining tries between
  // calls.
  FakeKey& key() { return keys.KeyIn(kReader); }
  // The PIN cached for the one key, or "" when none.
  std::string Cached() {
    auto it = keys.cachedPins.find({kReader, kSerialDigits});
    // An entry holding an empty text looks the same as no entry; where the difference matters,
    // tests also check cachedPinWrites.
    return it == keys.cachedPins.end() ? "" : it->second;
  }
  // Without this call the dialog counts as cancelled.
  void DialogAnswers(const std::string& pin) {
    machine.pinDialogConfirms = true;
    machine.pinDialogPin = pin;
  }
  bool CacheTouched() {
    return !keys.TraceOf("ZSWriteCachedPin").empty() || !keys.TraceOf("ZSReadCachedPin").empty();
  }
};

// --- the indexed methods ---

struct IndexedCase {
  // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  // The operations take different arguments; wrapping each call in a function without parameters
  // lets one test body run them all.
  std::function<ops::NumberOutcome()> call;
  bool ok;
  // For the indexed methods -1 means accepted. After a wrong PIN it is the number of tries left,
  // which is 5 because the key starts with 6.
  int32_t value;
  const char* cachedAfter;  // "" when nothing may be cached
};

class IndexedPinMethods : public PinTest, public ::testing::WithParamInterface<IndexedCase> {};

// Each case gets its own fixture and so a fresh key, which is why every wrong PIN leaves 5 tries
// however many cases ran before.
TEST_P(IndexedPinMethods, ResultRetryValueAndCache) {
  const IndexedCase& c = GetParam();
  ops::NumberOutcome outcome = c.call();
  EXPECT_EQ(outcome.ok, c.ok);
  EXPECT_EQ(outcome.value, c.value);
  EXPECT_TRUE(SamePin(Cached(), c.cachedAfter));
  // Cached() cannot tell a missing entry from an empty one, so the number of writes is checked as
  // well.
  if (std::string(c.cachedAfter).empty()) {
    EXPECT_EQ(keys.cachedPinWrites, 0);
  }
  // The session must be closed on both the accepted and the refused path.
  EXPECT_EQ(keys.OpenSessions(), 0);
}

// After a change or an unlock it is the new PIN that is cached, not the one that was checked. The
// admin methods cache nothing even when they succeed. Both front ends agree here; they part only
// where the key cannot be reached or the cache cannot be written, which later tests cover.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexedPinMethods,
    ::testing::Values(
        IndexedCase{"CheckUserRight", [] { return ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, kUserPin); }, true,
                    -1, kUserPin},
        IndexedCase{"CheckUserWrong", [] { return ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, kWrongPin); },
                    false, 5, ""},
        IndexedCase{"CheckUserPluginRight", [] { return ops::CheckUserPinAt(ops::FrontEnd::kPlugin, 0, kUserPin); },
                    true, -1, kUserPin},
        IndexedCase{"CheckUserPluginWrong", [] { return ops::CheckUserPinAt(ops::FrontEnd::kPlugin, 0, kWrongPin); },
                    false, 5, ""},
        IndexedCase{"ChangeUserRight", [] { return ops::ChangeUserPinAt(0, kUserPin, kNewPin); }, true, -1, kNewPin},
        IndexedCase{"ChangeUserWrong", [] { return ops::ChangeUserPinAt(0, kWrongPin, kNewPin); }, false, 5, ""},
        IndexedCase{"UnlockRight", [] { return ops::UnlockUserPinAt(0, kSoPin, kNewPin); }, true, -1, kNewPin},
        IndexedCase{"UnlockWrongAdminPin", [] { return ops::UnlockUserPinAt(0, kUserPin, kNewPin); }, false, 5, ""},
        IndexedCase{"CheckAdminRight", [] { return ops::CheckAdminPinAt(0, kSoPin); }, true, -1, ""},
        IndexedCase{"CheckAdminWrong", [] { return ops::CheckAdminPinAt(0, kUserPin); }, false, 5, ""},
        IndexedCase{"ChangeAdminRight", [] { return ops::ChangeAdminPinAt(0, kSoPin, kNewPin); }, true, -1, ""},
        IndexedCase{"ChangeAdminWrong", [] { return ops::ChangeAdminPinAt(0, kWrongPin, kNewPin); }, false, 5, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PinTest, CheckUserPinCallsInOrderAndCachesForReaderAndSerial) {
  EXPECT_TRUE(ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, kUserPin).ok);
  // The order carries the rule: the PIN is verified first, so a refused one is never cached. The
  // serial is read before the write because it is part of the cache key, and the session is closed
  // last.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)", "ZSConnectDev(Reader 0)",
                                        "ZSVerifyUserPin(Reader 0)", "ZSGetSerial(Reader 0)",
                                        "ZSWriteCachedPin(Reader 0)", "ZSDisconnectDev(Reader 0)"));
  EXPECT_EQ(keys.cachedPins.size(), 1u);
  EXPECT_TRUE(SamePin(Cached(), kUserPin));
}

// The PIN changes to kNewPin in the third call; the fourth gives a wrong old PIN and is refused,
// so kNewPin must still be in place at the end. The serial is needed only for the cache, so it is
// not read either.
TEST_F(PinTest, AdminPinMethodsNeverTouchTheCache) {
  ops::CheckAdminPinAt(0, kSoPin);
  ops::CheckAdminPinAt(0, kWrongPin);
  ops::ChangeAdminPinAt(0, kSoPin, kNewPin);
  ops::ChangeAdminPinAt(0, kWrongPin, kSoPin);
  EXPECT_FALSE(CacheTouched());
  EXPECT_THAT(keys.TraceOf("ZSGetSerial"), IsEmpty());
  EXPECT_TRUE(SamePin(key().soPin, kNewPin));
}

// Two wrong PINs take the tries from 6 to 5 and then 4. With none left even the right PIN is
// refused, with value 0, and is not cached.
TEST_F(PinTest, RetryValueCountsDownAndLockedKeyGivesZero) {
  EXPECT_EQ(ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, kWrongPin).value, 5);
  EXPECT_EQ(ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, kWrongPin).value, 4);
  key().userTriesLeft = 0;
  ops::NumberOutcome locked = ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, kUserPin);
  EXPECT_FALSE(locked.ok);
  EXPECT_EQ(locked.value, 0);
  EXPECT_EQ(keys.cachedPinWrites, 0);
}

// The unlock replaces the user PIN, makes the locked key usable again and caches the new PIN. The
// gate, run here on a separate session, finds that entry and verifies it, so nobody is asked.
TEST_F(PinTest, UnlockResetsTheUserPinAndTheGateThenNeedsNoDialog) {
  key().userTriesLeft = 0;
  EXPECT_EQ(ops::UnlockUserPinAt(0, kSoPin, kNewPin).value, -1);
  EXPECT_TRUE(SamePin(key().userPin, kNewPin));
  KeySession session;
  ASSERT_EQ(session.OpenIndex(0), 0u);
  EXPECT_EQ(ops::UserPinGate(session.handle(), session.readerName()), 0u);
  EXPECT_EQ(machine.pinDialogsShown, 0);
}

// --- keys that cannot be reached ---

TEST_F(PinTest, IndexEightTouchesNothing) {
  // An index outside the accepted range is refused before the library is even loaded. The ActiveX
  // front end gets the status as a signed number, 0x80100070 becoming -2146434960, while the
  // plug-in front end gets 0.
  EXPECT_EQ(ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 8, kUserPin).value, static_cast<int32_t>(0x80100070u));
  EXPECT_FALSE(ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 8, kUserPin).ok);
  ops::NumberOutcome plugin = ops::CheckUserPinAt(ops::FrontEnd::kPlugin, 8, kUserPin);
  EXPECT_FALSE(plugin.ok);
  EXPECT_EQ(plugin.value, 0);
  EXPECT_EQ(ops::ChangeUserPinAt(-1, kUserPin, kNewPin).value, static_cast<int32_t>(0x80100070u));
  EXPECT_EQ(ops::UnlockUserPinAt(8, kSoPin, kNewPin).value, static_cast<int32_t>(0x80100070u));
  EXPECT_EQ(ops::CheckAdminPinAt(8, kSoPin).value, static_cast<int32_t>(0x80100070u));
  EXPECT_EQ(ops::ChangeAdminPinAt(8, kSoPin, kNewPin).value, static_cast<int32_t>(0x80100070u));
  EXPECT_THAT(keys.Trace(), IsEmpty());
  EXPECT_THAT(machine.loadAttempts, IsEmpty());
}

TEST_F(PinTest, MissingKeyGivesItsStatusAndThePluginZero) {
  // Index 1 is within range but has no reader, so unlike index 8 the search does take place and
  // gives a different status. No PIN is sent to a key.
  ops::NumberOutcome second = ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 1, kUserPin);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, static_cast<int32_t>(0xE0020009u));
  EXPECT_EQ(ops::CheckUserPinAt(ops::FrontEnd::kPlugin, 1, kUserPin).value, 0);
  EXPECT_EQ(ops::ChangeUserPinAt(1, kUserPin, kNewPin).value, static_cast<int32_t>(0xE0020009u));
  EXPECT_THAT(keys.TraceOf("ZSVerifyUserPin"), IsEmpty());
}

TEST_F(PinTest, ConnectionFailureGivesItsStatus) {
  // The last argument, -1, keeps the failure in force for both calls below. The status fits a
  // signed 32-bit value, so it is compared without a cast.
  keys.Fail("ZSConnectDev", 0x0BAD0001u, "", -1);
  EXPECT_EQ(ops::CheckAdminPinAt(0, kSoPin).value, 0x0BAD0001);
  EXPECT_EQ(ops::CheckUserPinAt(ops::FrontEnd::kPlugin, 0, kUserPin).value, 0);
  EXPECT_EQ(keys.OpenSessions(), 0);
}

// Callers of the older methods cannot rely on ok alone: a missing key is reported as success, with
// the error status as the value.
TEST_F(PinTest, OlderMethodsReportAMissingKeyWithSuccess) {
  keys.readers.clear();
  ops::NumberOutcome check = ops::CheckUserPin(kUserPin);
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(check.value, static_cast<int32_t>(0xE0020009u));
  ops::NumberOutcome change = ops::ChangeUserPin(kUserPin, kNewPin);
  EXPECT_TRUE(change.ok);
  EXPECT_EQ(change.value, static_cast<int32_t>(0xE0020009u));
}

// The library is present but lacks one function. The operation must answer with a status instead
// of calling through a null pointer, and must leave no session open.
TEST_F(PinTest, MissingEntryPointIsNeverCalled) {
  keys.RemoveExport("ZSVerifySOPin");
  EXPECT_EQ(ops::CheckAdminPinAt(0, kSoPin).value, static_cast<int32_t>(0xE0020007u));
  EXPECT_EQ(keys.OpenSessions(), 0);
}

// --- the older methods on key 0 ---

TEST_F(PinTest, OlderMethodsGiveZeroRetryValueOr87) {
  // The older methods report 0 for an accepted PIN where the indexed ones report -1; a wrong PIN
  // gives the tries left in both.
  EXPECT_EQ(ops::CheckUserPin(kWrongPin).value, 5);
  EXPECT_FALSE(ops::CheckUserPin(kWrongPin).ok);
  ops::NumberOutcome right = ops::CheckUserPin(kUserPin);
  EXPECT_TRUE(right.ok);
  EXPECT_EQ(right.value, 0);
  EXPECT_TRUE(SamePin(Cached(), kUserPin));

  ops::NumberOutcome changed = ops::ChangeUserPin(kUserPin, kNewPin);
  EXPECT_TRUE(changed.ok);
  EXPECT_EQ(changed.value, 0);
  EXPECT_TRUE(SamePin(Cached(), kNewPin));

  // Clears the calls made above, so the empty trace at the end speaks for the null arguments
  // alone.
  keys.ClearTrace();
  for (ops::NumberOutcome missing :
       {ops::CheckUserPin(nullptr), ops::ChangeUserPin(nullptr, kNewPin), ops::ChangeUserPin(kNewPin, nullptr)}) {
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, 87);
  }
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

// A null text is refused with value 0 before any library call, in contrast to the 87 of the older
// methods.
TEST_F(PinTest, MissingTextsNeverReachTheLibrary) {
  for (ops::NumberOutcome outcome :
       {ops::ChangeUserPinAt(0, nullptr, kNewPin), ops::ChangeUserPinAt(0, kUserPin, nullptr),
        ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, nullptr), ops::UnlockUserPinAt(0, nullptr, kNewPin),
        ops::UnlockUserPinAt(0, kSoPin, nullptr), ops::CheckAdminPinAt(0, nullptr),
        ops::ChangeAdminPinAt(0, nullptr, kNewPin), ops::ChangeAdminPinAt(0, kSoPin, nullptr)}) {
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.value, 0);
  }
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

TEST_F(PinTest, PinLongerThanTheCacheFieldIsRefusedBeforeTheKey) {
  // The boundary is between 195 and 196 characters. The key is given the 195-character PIN so that
  // the longest allowed one is accepted and cached in full.
  const std::string fits(195, '7');
  const std::string overlong(196, '7');
  key().userPin = fits;
  EXPECT_EQ(ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, fits.c_str()).value, -1);
  EXPECT_TRUE(SamePin(Cached(), fits));

  keys.ClearTrace();
  const int32_t refused = static_cast<int32_t>(0x80070057u);
  EXPECT_EQ(ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, overlong.c_str()).value, refused);
  // The old PIN is right here; only the new one is too long. A PIN that has been changed gets
  // cached, so the new text has to fit as well, and it is refused before the key could be changed.
  EXPECT_EQ(ops::ChangeUserPinAt(0, fits.c_str(), overlong.c_str()).value, refused);
  EXPECT_EQ(ops::UnlockUserPinAt(0, kSoPin, overlong.c_str()).value, refused);
  EXPECT_EQ(ops::CheckUserPin(overlong.c_str()).value, refused);
  EXPECT_EQ(ops::ChangeUserPin(fits.c_str(), overlong.c_str()).value, refused);
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

// The front ends differ here. For the plug-in the check fails when the PIN cannot be cached,
// although the key accepted it; ActiveX ignores the failed write and reports -1.
TEST_F(PinTest, PluginCheckFailsWhenTheCacheWriteFails) {
  keys.Fail("ZSWriteCachedPin", 0x0BAD0002u);
  ops::NumberOutcome plugin = ops::CheckUserPinAt(ops::FrontEnd::kPlugin, 0, kUserPin);
  EXPECT_FALSE(plugin.ok);
  EXPECT_EQ(plugin.value, 0);  // the retry value the accepted check left
  // The first call used up the failure, so it is set again for the second.
  keys.Fail("ZSWriteCachedPin", 0x0BAD0002u);
  EXPECT_EQ(ops::CheckUserPinAt(ops::FrontEnd::kActiveX, 0, kUserPin).value, -1);
}

// --- VerifyUserPin: the dialog ---

TEST_F(PinTest, VerifyUserPinWithNoKeyShowsNoDialog) {
  keys.readers.clear();
  // The dialog would confirm the right PIN, so the failure can come only from the missing key.
  DialogAnswers(kUserPin);
  ops::NumberOutcome outcome = ops::VerifyUserPin();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.value, 0);
  EXPECT_EQ(machine.pinDialogsShown, 0);
}

TEST_F(PinTest, VerifyUserPinAnswers) {
  struct Case {
    bool confirms;
    const char* typed;
    bool ok;
    int32_t value;
    const char* cachedAfter;
  };
  // The values are 2 for a cancelled dialog, 1 for a refused PIN and 0 for an accepted one. An
  // empty text that was confirmed is still sent to the key, which explains three verifications for
  // four dialogs. The right PIN comes last, when two refusals have still left tries on the key.
  for (const Case& c : {Case{false, "", false, 2, ""}, Case{true, kWrongPin, false, 1, ""},
                        Case{true, "", false, 1, ""}, Case{true, kUserPin, true, 0, kUserPin}}) {
    SCOPED_TRACE(c.value);
    keys.cachedPins.clear();
    machine.pinDialogConfirms = c.confirms;
    machine.pinDialogPin = c.typed;
    ops::NumberOutcome outcome = ops::VerifyUserPin();
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.value, c.value);
    EXPECT_TRUE(SamePin(Cached(), c.cachedAfter));
    // The text typed into the dialog must be gone from the shared place after every outcome,
    // including a cancelled dialog.
    EXPECT_TRUE(SharedPinText::Get().empty());
    EXPECT_EQ(keys.OpenSessions(), 0);
  }
  EXPECT_EQ(machine.pinDialogsShown, 4);
  EXPECT_EQ(keys.TraceOf("ZSVerifyUserPin").size(), 3u);  // never for the refusal
}

// The length can be checked only once the dialog has closed, but still before the key sees the
// PIN, so no try is spent. The value is the status, not the 1 of a refused PIN.
TEST_F(PinTest, VerifyUserPinRefusesAnOverlongTypedPin) {
  DialogAnswers(std::string(196, '1'));
  EXPECT_EQ(ops::VerifyUserPin().value, static_cast<int32_t>(0x80070057u));
  EXPECT_THAT(keys.TraceOf("ZSVerifyUserPin"), IsEmpty());
  EXPECT_TRUE(SharedPinText::Get().empty());
}

// --- UserPinGate ---

class UserPinGateTest : public PinTest {
 protected:
  // The session is opened first and the trace cleared after it, so traces in these tests hold only
  // what the gate itself calls.
  void SetUp() override {
    PinTest::SetUp();
    ASSERT_EQ(session.OpenIndex(0), 0u);
    keys.ClearTrace();
  }
  ZSTATUS Gate() { return ops::UserPinGate(session.handle(), session.readerName()); }
  // Belongs to the fixture, not to the gate: the gate works on an open session and leaves it open.
  KeySession session;
};

// The short path: read the serial, look up the cached PIN for reader and serial, verify it.
// Nothing is written back, since the PIN came from the cache.
TEST_F(UserPinGateTest, CachedPinIsVerifiedWithoutADialog) {
  keys.cachedPins[{kReader, kSerialDigits}] = kUserPin;
  EXPECT_EQ(Gate(), 0u);
  EXPECT_EQ(machine.pinDialogsShown, 0);
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSGetSerial(Reader 0)", "ZSReadCachedPin(Reader 0)",
                                        "ZSVerifyUserPin(Reader 0)"));
  EXPECT_EQ(keys.OpenSessions(), 1);  // the caller closes
}

// The dialog is set up with the right PIN, yet it is not shown: a cached PIN that the key refuses
// ends the gate with the key's status.
TEST_F(UserPinGateTest, WrongCachedPinFailsWithoutAsking) {
  keys.cachedPins[{kReader, kSerialDigits}] = kWrongPin;
  DialogAnswers(kUserPin);
  EXPECT_EQ(Gate(), kFakeStatusWrongPin);
  EXPECT_EQ(machine.pinDialogsShown, 0);
}

// The reader name matches but the serial does not, so the entry is no match and the gate falls
// back to the dialog, which is cancelled.
TEST_F(UserPinGateTest, PinCachedForAnotherKeyIsNotUsed) {
  keys.cachedPins[{kReader, "0000000000000000"}] = kUserPin;
  EXPECT_EQ(Gate(), kStatusPinDialogCancelled);
  EXPECT_EQ(machine.pinDialogsShown, 1);
}

TEST_F(UserPinGateTest, DialogAnswers) {
  struct Case {
    bool confirms;
    const char* typed;
    ZSTATUS status;
    const char* cachedAfter;
  };
  // The accepted PIN has to come last. It is cached, and a case after it would take the cached
  // path without showing the dialog, so the count of 4 would not be reached.
  for (const Case& c : {Case{false, "", kStatusPinDialogCancelled, ""}, Case{true, kWrongPin, kFakeStatusWrongPin, ""},
                        Case{true, "", kFakeStatusWrongPin, ""}, Case{true, kUserPin, 0, kUserPin}}) {
    SCOPED_TRACE(c.status);
    machine.pinDialogConfirms = c.confirms;
    machine.pinDialogPin = c.typed;
    EXPECT_EQ(Gate(), c.status);
    EXPECT_TRUE(SamePin(Cached(), c.cachedAfter));
    EXPECT_TRUE(SharedPinText::Get().empty());
  }
  EXPECT_EQ(machine.pinDialogsShown, 4);
  EXPECT_THAT(keys.TraceOf("ZSDisconnectDev"), IsEmpty());
}

// An empty entry is treated as none: the user is asked and the answer replaces it. The second half
// then has a good entry, but reading it fails, so the gate asks again and the dialog count reaches
// 2.
TEST_F(UserPinGateTest, EmptyOrUnreadableCacheEntryAsks) {
  keys.cachedPins[{kReader, kSerialDigits}] = "";
  DialogAnswers(kUserPin);
  EXPECT_EQ(Gate(), 0u);
  EXPECT_TRUE(SamePin(Cached(), kUserPin));

  keys.Fail("ZSReadCachedPin", 0x0BAD0003u);
  EXPECT_EQ(Gate(), 0u);
  EXPECT_EQ(machine.pinDialogsShown, 2);
}

// Refused by length alone, so the key sees no attempt and the typed text is still cleared.
TEST_F(UserPinGateTest, OverlongTypedPinIsRefusedWithoutVerifying) {
  DialogAnswers(std::string(196, '1'));
  EXPECT_EQ(Gate(), kStatusInvalidArgument);
  EXPECT_THAT(keys.TraceOf("ZSVerifyUserPin"), IsEmpty());
  EXPECT_TRUE(SharedPinText::Get().empty());
}

}  // namespace
