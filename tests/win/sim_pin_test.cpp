// The simulated key's PINs and the library's PIN cache: tries counted down
// and given back, locking at zero, change and unblock, the cache keyed by
// reader and serial digits, and no PIN in the clear in the store, the call
// log or tarvel-sim's output.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/simulator.h"
#include "token/records.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Checks PIN verification, change, unblock and caching on a simulated key by calling the library
// and then looking at the result from outside, through the tool's listing and the raw store text.
// SetUp gives each test a new key with known PINs, one open session and an empty cache; the
// library itself stays loaded throughout. Tries are counted on the key, so the order of right and
// wrong PINs within a test decides the numbers expected. The cache tests use records of their own
// and need no verified session.
constexpr char kUserPin[] = "U-pin-4711";
// The tool takes wide arguments and the library narrow strings, so each pair must spell the same
// PIN. All four PINs are distinctive texts, so finding one in an output cannot be chance.
constexpr wchar_t kUserPinW[] = L"U-pin-4711";
constexpr char kSoPin[] = "S-pin-0815";
constexpr wchar_t kSoPinW[] = L"S-pin-0815";
constexpr char kWrongPin[] = "W-pin-2222";
constexpr char kNewPin[] = "N-pin-3333";

simtest::SimLibrary& Library() {
  static simtest::SimLibrary library;
  return library;
}

class SimPinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().loaded());
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--serial", L"0102030405060708", L"--user-pin",
                              kUserPinW, L"--so-pin", kSoPinW}));
    ASSERT_EQ(api.ZSConnectDev("Reader 0", &handle), 0u);
    // The library outlives a single test, so PINs cached earlier are dropped here; otherwise a
    // lookup that should miss could find one.
    ASSERT_EQ(api.ZSClearAllPin(), 0u);
  }
  void TearDown() override { api.ZSDisconnectDev(handle); }

  // Status of a verification and the retry value written.
  std::pair<ZSTATUS, int32_t> VerifyUser(const char* pin) {
    // Starts at a value that is no possible count, so a call that leaves the output untouched
    // shows up as -99.
    int32_t retries = -99;
    ZSTATUS status = api.ZSVerifyUserPin(handle, pin, &retries);
    return {status, retries};
  }
  std::pair<ZSTATUS, int32_t> VerifySo(const char* pin) {
    int32_t retries = -99;
    ZSTATUS status = api.ZSVerifySOPin(handle, pin, &retries);
    return {status, retries};
  }

  // Builds both kinds of record: with a PIN for writing, and with an empty one as a lookup that
  // names only reader and serial. The record starts zeroed and each copy stops one byte short of
  // its field, so every text stays terminated; a longer one is cut.
  static CachedPinRecord Record(const char* reader, const char* serial, const char* pin = "") {
    CachedPinRecord record{};
    std::strncpy(record.readerName, reader, sizeof(record.readerName) - 1);
    std::strncpy(record.serialText, serial, sizeof(record.serialText) - 1);
    std::strncpy(record.pin, pin, sizeof(record.pin) - 1);
    return record;
  }

  CTokenApi& api = Library().api;
  ZHANDLE handle = nullptr;
};

TEST_F(SimPinTest, WrongPinsCountDownAndTheRightOneGivesEveryTryBack) {
  EXPECT_EQ(VerifyUser(kUserPin), std::make_pair(0u, 6));
  // The successful verification above left the count at 6, so three wrong PINs must report exactly
  // 5, 4 and 3.
  for (int32_t left : {5, 4, 3}) {
    auto [status, retries] = VerifyUser(kWrongPin);
    EXPECT_NE(status, 0u);
    EXPECT_EQ(retries, left);
  }
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"userPinRetries\": 3"));
  EXPECT_EQ(VerifyUser(kUserPin), std::make_pair(0u, 6));
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"userPinRetries\": 6"));
}

TEST_F(SimPinTest, TheLastWrongTryLocksThePinUntilTheSoPinUnblocksIt) {
  // Uses up five of the six tries, the count going from 5 down to 1. The sixth, made separately
  // below, is the one that locks.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(VerifyUser(kWrongPin).second, 5 - i);
  auto [lastStatus, lastRetries] = VerifyUser(kWrongPin);
  EXPECT_NE(lastStatus, 0u);
  EXPECT_EQ(lastRetries, 0);
  auto [lockedStatus, lockedRetries] = VerifyUser(kUserPin);
  EXPECT_NE(lockedStatus, 0u) << "locked: even the right PIN is refused";
  EXPECT_EQ(lockedRetries, 0);
  // The try that locks the PIN and a try on a PIN already locked give the same status, so a caller
  // has one value to test for.
  EXPECT_EQ(lockedStatus, lastStatus);

  // Locked for every session and process, not just this one.
  ZHANDLE other = nullptr;
  ASSERT_EQ(api.ZSConnectDev("Reader 0", &other), 0u);
  int32_t retries = -1;
  EXPECT_NE(api.ZSVerifyUserPin(other, kUserPin, &retries), 0u);
  api.ZSDisconnectDev(other);

  retries = -1;
  // Takes the SO PIN, not the lost user PIN, and does three things at once: it sets the new PIN,
  // lifts the lock and restores the full count of 6.
  ASSERT_EQ(api.ZSReWriteUserPin(handle, kSoPin, kNewPin, &retries), 0u);
  EXPECT_EQ(VerifyUser(kNewPin), std::make_pair(0u, 6));
  EXPECT_NE(VerifyUser(kUserPin).first, 0u);
}

TEST_F(SimPinTest, UnblockWithAWrongSoPinCostsAnSoTryAndKeepsTheUserPin) {
  int32_t retries = -1;
  EXPECT_NE(api.ZSReWriteUserPin(handle, kWrongPin, kNewPin, &retries), 0u);
  // The count written here is the SO PIN's, down from 6 to 5, because that is the PIN being tried.
  // The right SO PIN then brings it back to 6.
  EXPECT_EQ(retries, 5);
  EXPECT_EQ(VerifySo(kSoPin), std::make_pair(0u, 6));
  EXPECT_EQ(VerifyUser(kUserPin).first, 0u);
}

TEST_F(SimPinTest, ChangesNeedTheOldPinAndAnAcceptableNewOne) {
  struct Role {
    const char* name;
    ZSTATUS (*change)(ZHANDLE, const char*, const char*, int32_t*);
    const char* pin;
    bool user;
  };
  // Both entry points have the same signature, so one loop covers them. The user flag picks the
  // matching verification helper, and the two PINs do not affect each other, so the second role
  // still starts from its original PIN.
  const Role roles[] = {{"user", api.ZSChangeUserPin, kUserPin, true}, {"SO", api.ZSChangeSOPin, kSoPin, false}};
  for (const Role& role : roles) {
    SCOPED_TRACE(role.name);
    auto verify = [&](const char* pin) { return role.user ? VerifyUser(pin) : VerifySo(pin); };
    int32_t retries = -1;
    // The wrong old PIN costs one try, 6 to 5, just as a failed verification does.
    EXPECT_NE(role.change(handle, kWrongPin, kNewPin, &retries), 0u);
    EXPECT_EQ(retries, 5);
    // A new PIN that cannot be set is refused before the old one is tried.
    for (const char* refused : {"", static_cast<const char*>(nullptr)}) {
      retries = -1;
      EXPECT_NE(role.change(handle, role.pin, refused, &retries), 0u);
    }
    // 65 characters are too many for a new PIN.
    EXPECT_NE(role.change(handle, role.pin, std::string(65, '9').c_str(), &retries), 0u);
    EXPECT_EQ(verify(role.pin), std::make_pair(0u, 6)) << "old PIN still valid";

    ASSERT_EQ(role.change(handle, role.pin, kNewPin, &retries), 0u);
    EXPECT_NE(verify(role.pin).first, 0u);
    EXPECT_EQ(verify(kNewPin).first, 0u);
  }
}

TEST_F(SimPinTest, RetryLimitsCanBeChosenPerKey) {
  // Sets only the limits, so the key has the default PINs. Limits that differ from each other and
  // from 6 show that each PIN follows its own number.
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 1", L"--user-retries", L"3", L"--so-retries", L"2"}));
  ZHANDLE other = nullptr;
  ASSERT_EQ(api.ZSConnectDev("Reader 1", &other), 0u);
  int32_t retries = -1;
  EXPECT_NE(api.ZSVerifyUserPin(other, kWrongPin, &retries), 0u);
  EXPECT_EQ(retries, 2);
  EXPECT_NE(api.ZSVerifySOPin(other, kWrongPin, &retries), 0u);
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(api.ZSVerifySOPin(other, "12345678", &retries), 0u) << "the default SO PIN";
  // A success restores the limit chosen for this key, 2, and not the general 6.
  EXPECT_EQ(retries, 2);
  api.ZSDisconnectDev(other);
}

TEST_F(SimPinTest, CacheFindsAPinOnlyForTheSameReaderAndSerial) {
  CachedPinRecord stored = Record("Reader 0", "0102030405060708", kUserPin);
  ASSERT_EQ(api.ZSWriteCachedPin(&stored, sizeof(stored)), 0u);

  // The lookup record goes in with reader and serial filled and comes back with the PIN added to
  // the same buffer.
  CachedPinRecord found = Record("Reader 0", "0102030405060708");
  ASSERT_EQ(api.ZSReadCachedPin(&found, sizeof(found)), 0u);
  EXPECT_STREQ(found.pin, kUserPin);
  EXPECT_STREQ(found.readerName, "Reader 0");

  // The first row differs from the stored serial in the last digit only, the second in the reader
  // only, and the third has no key at all. Each must miss and leave the PIN field empty.
  const struct {
    const char* reader;
    const char* serial;
  } misses[] = {{"Reader 0", "0102030405060709"}, {"Reader 1", "0102030405060708"}, {"", ""}};
  for (const auto& miss : misses) {
    CachedPinRecord record = Record(miss.reader, miss.serial);
    EXPECT_NE(api.ZSReadCachedPin(&record, sizeof(record)), 0u) << miss.reader << " " << miss.serial;
    EXPECT_STREQ(record.pin, "");
  }

  // The same reader and serial again: the write must replace the entry, since the lookup that
  // follows has to return the new PIN.
  CachedPinRecord replaced = Record("Reader 0", "0102030405060708", kNewPin);
  ASSERT_EQ(api.ZSWriteCachedPin(&replaced, sizeof(replaced)), 0u);
  found = Record("Reader 0", "0102030405060708");
  ASSERT_EQ(api.ZSReadCachedPin(&found, sizeof(found)), 0u);
  EXPECT_STREQ(found.pin, kNewPin);

  ASSERT_EQ(api.ZSClearAllPin(), 0u);
  found = Record("Reader 0", "0102030405060708");
  EXPECT_NE(api.ZSReadCachedPin(&found, sizeof(found)), 0u);
}

TEST_F(SimPinTest, CacheRefusesMalformedRecords) {
  CachedPinRecord record = Record("Reader 0", "0102030405060708", kUserPin);
  // The size must match the record exactly: one byte short is refused here, and a size of 281 is
  // refused for reading below.
  EXPECT_NE(api.ZSWriteCachedPin(&record, 279), 0u);
  EXPECT_NE(api.ZSWriteCachedPin(nullptr, sizeof(record)), 0u);
  EXPECT_NE(api.ZSReadCachedPin(&record, 281), 0u);
  CachedPinRecord unterminated = record;
  // Fills the whole field so that no terminator is left; reading it as a string would run on past
  // its end.
  std::memset(unterminated.pin, 'p', sizeof(unterminated.pin));
  EXPECT_NE(api.ZSWriteCachedPin(&unterminated, sizeof(unterminated)), 0u);
  // Starts again from the good record, so that the reader name is the only bad field this time.
  unterminated = record;
  std::memset(unterminated.readerName, 'r', sizeof(unterminated.readerName));
  EXPECT_NE(api.ZSWriteCachedPin(&unterminated, sizeof(unterminated)), 0u);

  // A PIN of 195 characters has to survive the round trip uncut.
  CachedPinRecord longest = Record("Reader 0", "0102030405060708", std::string(195, 'p').c_str());
  ASSERT_EQ(api.ZSWriteCachedPin(&longest, sizeof(longest)), 0u);
  CachedPinRecord found = Record("Reader 0", "0102030405060708");
  ASSERT_EQ(api.ZSReadCachedPin(&found, sizeof(found)), 0u);
  EXPECT_EQ(std::string(found.pin), std::string(195, 'p'));
}

TEST_F(SimPinTest, NoPinInTheClearInTheStoreTheLogOrTheToolsOutput) {
  // Takes the PINs through each path that might write them somewhere: verification right and
  // wrong, change, and the cache. All of this has to come before the texts are collected.
  ASSERT_EQ(VerifyUser(kUserPin).first, 0u);
  ASSERT_NE(VerifyUser(kWrongPin).first, 0u);
  ASSERT_EQ(VerifySo(kSoPin).first, 0u);
  int32_t retries = 0;
  ASSERT_EQ(api.ZSChangeUserPin(handle, kUserPin, kNewPin, &retries), 0u);
  CachedPinRecord cached = Record("Reader 0", "0102030405060708", kNewPin);
  ASSERT_EQ(api.ZSWriteCachedPin(&cached, sizeof(cached)), 0u);
  ASSERT_EQ(api.ZSReadCachedPin(&cached, sizeof(cached)), 0u);
  // A refused command that was given PINs.
  simtest::SimResult refused =
      simtest::RunSim({L"key", L"insert", L"Reader 0", L"--user-pin", kUserPinW, L"--so-pin", kSoPinW});
  EXPECT_NE(refused.exitCode, 0u);
  // 65 digits followed by the real PIN make the value too long. An error message that quoted it
  // whole, or only its end, would be caught by the search below.
  simtest::SimResult tooLong = simtest::RunSim({L"key", L"insert", L"Reader 9", L"--user-pin",
                                                 std::wstring(65, L'7') + kUserPinW});
  EXPECT_NE(tooLong.exitCode, 0u);

  const std::string texts[] = {simtest::StoreFileText(), simtest::CallLogText(), simtest::RunSim({L"list"}).out,
                               simtest::RunSim({L"log"}).out, refused.out + refused.err, tooLong.out + tooLong.err};
  // Makes sure that the log really recorded the verifications. With an empty log the search would
  // pass without proving anything.
  ASSERT_THAT(simtest::CallLogText(), HasSubstr("ZSVerifyUserPin(Reader 0)"));
  for (const std::string& text : texts)
    for (const char* pin : {kUserPin, kSoPin, kWrongPin, kNewPin}) EXPECT_THAT(text, Not(HasSubstr(pin)));
}

TEST_F(SimPinTest, KeysWithTheSamePinKeepDifferentHashes) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 1", L"--user-pin", kUserPinW}));
  std::string store = simtest::StoreFileText();
  std::vector<std::string> hashes;
  // The searched text is 9 characters long, so pos + 9 is the first digit of the hash, and 64
  // characters are taken from there. Searching on from pos + 1 finds the next one.
  for (size_t pos = store.find("\"hash\": \""); pos != std::string::npos; pos = store.find("\"hash\": \"", pos + 1))
    hashes.push_back(store.substr(pos + 9, 64));
  ASSERT_EQ(hashes.size(), 8u);  // user and SO PIN, SKF admin and user PIN of two keys
  // Sorting brings equal hashes together, which std::unique needs as it compares neighbours only;
  // it returns the end exactly when no two are equal. Both user PINs are the same text, so equal
  // hashes would mean that the PIN alone decides the hash.
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

}  // namespace
