// Workstation maintenance against the fake key table and the fake SSL state:
// the order of clearing and waiting per method, the bounded waits, a missing
// library, and the two texts of the own module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_key_table.h"
#include "fake_ssl_cache.h"
#include "ops/workstation.h"
#include "token/token_api.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ops::NumberOutcome;
using ops::TextOutcome;

class WorkstationTest : public KeyTableTest {
 protected:
  void SetUp() override {
    KeyTableTest::SetUp();
    // The SSL fake is reached through Get() and outlives a single test, so events of an earlier
    // test would otherwise show up in this trace.
    ssl.Reset();
    keys.AddReader("Reader 0");
    // A PIN is cached beforehand so that an empty cache afterwards proves the clearing had an
    // effect, not just that the call was made.
    keys.cachedPins[{"Reader 0", "123456789ABCDEF0"}] = "11111111";
  }
  FakeSslCache& ssl = FakeSslCache::Get();
};

TEST_F(WorkstationTest, ClearEmptiesTheSslStateFirstThenThePinCache) {
  ops::ClearSslState();
  EXPECT_THAT(ssl.Trace(), ElementsAre("ClearSslState"));
  // The two fakes keep separate traces, which cannot show their order relative to each other. The
  // position links them: it tells how many key table calls had been traced when the SSL event
  // happened.
  EXPECT_EQ(ssl.events[0].keyTracePosition, 0u);  // before ZSClearAllPin
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSClearAllPin"));
  EXPECT_THAT(keys.cachedPins, IsEmpty());
}

// The waiting methods: the wait, then the PIN cache, then the SSL state.
TEST_F(WorkstationTest, WaitingMethodsWaitThenClearThePinCacheThenTheSslState) {
  struct Case {
    int32_t seconds;
    std::vector<std::string> trace;
  };
  // Zero and negative seconds leave no Sleep in the trace, and anything above 300 waits as long as
  // 300. The limit has to apply before the multiplication by 1000, or the large values would wrap
  // into short waits.
  const Case cases[] = {
      {2, {"Sleep(2000)", "ClearSslState"}},
      {0, {"ClearSslState"}},
      {-1, {"ClearSslState"}},
      {-2147483647 - 1, {"ClearSslState"}},
      {300, {"Sleep(300000)", "ClearSslState"}},
      {301, {"Sleep(300000)", "ClearSslState"}},
      {4294968, {"Sleep(300000)", "ClearSslState"}},  // x 1000 would wrap to 704 ms in 32 bits
      {2147483647, {"Sleep(300000)", "ClearSslState"}},
  };
  for (bool withResult : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.seconds) + (withResult ? " ZWSSLClearXsDQ" : " ZWSSLClearXs"));
      // Each round starts afresh: the one before has emptied the PIN cache and left entries in
      // both traces, which would shift the positions checked below.
      ssl.Reset();
      keys.ClearTrace();
      keys.cachedPins[{"Reader 0", "123456789ABCDEF0"}] = "11111111";
      if (withResult) {
        NumberOutcome outcome = ops::ClearSslStateAfterWithResult(c.seconds);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.value, 1);
      } else {
        ops::ClearSslStateAfter(c.seconds);
      }
      EXPECT_EQ(ssl.Trace(), c.trace);
      EXPECT_THAT(keys.Trace(), ElementsAre("ZSClearAllPin"));
      EXPECT_EQ(ssl.events.back().keyTracePosition, 1u);  // the SSL state after ZSClearAllPin
      // Two entries mean that a wait came first; with one entry there was none, and events[0] is
      // the clearing itself.
      if (c.trace.size() == 2) {
        EXPECT_EQ(ssl.events[0].keyTracePosition, 0u);  // the wait before it
      }
      EXPECT_THAT(keys.cachedPins, IsEmpty());
    }
}

// 299 and 300 pass through as seconds times 1000, while 100000 gives 300000 and not 100000000.
TEST(WorkstationWait, IsBoundedToZeroAndThreeHundredSeconds) {
  EXPECT_EQ(ops::ClearWaitMilliseconds(-5), 0u);
  EXPECT_EQ(ops::ClearWaitMilliseconds(0), 0u);
  EXPECT_EQ(ops::ClearWaitMilliseconds(1), 1000u);
  EXPECT_EQ(ops::ClearWaitMilliseconds(299), 299000u);
  EXPECT_EQ(ops::ClearWaitMilliseconds(300), 300000u);
  EXPECT_EQ(ops::ClearWaitMilliseconds(100000), 300000u);
}

TEST_F(WorkstationTest, FailingOrMissingClearAllPinStillClearsTheSslStateAndGivesOne) {
  // The result stays 1 although the key call fails, so a caller cannot learn from it whether the
  // PIN cache was emptied.
  keys.Fail("ZSClearAllPin", 0x0B000001u);
  EXPECT_EQ(ops::ClearSslStateAfterWithResult(0).value, 1);
  EXPECT_THAT(ssl.Trace(), ElementsAre("ClearSslState"));

  // The call above has already bound the table with ZSClearAllPin in it. Without the reset the
  // removed export would still be reached through the old slot.
  ResetTokenApiForTest();
  keys.RemoveExport("ZSClearAllPin");
  ssl.Reset();
  keys.ClearTrace();
  ops::ClearSslState();
  NumberOutcome outcome = ops::ClearSslStateAfterWithResult(1);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.value, 1);
  // The first entry belongs to ClearSslState, the other two to the call with one second: the wait
  // takes place even when there is no PIN call to make.
  EXPECT_THAT(ssl.Trace(), ElementsAre("ClearSslState", "Sleep(1000)", "ClearSslState"));
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

TEST_F(WorkstationTest, NoLibraryAtAllStillClearsTheSslState) {
  ResetTokenApiForTest();
  machine.libraries.clear();
  ops::ClearSslState();
  ops::ClearSslStateAfter(0);
  EXPECT_THAT(ssl.Trace(), ElementsAre("ClearSslState", "ClearSslState"));
}

TEST_F(WorkstationTest, TextsComeFromTheOwnModulesResources) {
  TextOutcome csp = ops::GetCspName();
  EXPECT_TRUE(csp.ok);
  EXPECT_EQ(csp.kind, TextOutcome::Kind::kText);
  EXPECT_EQ(csp.text, "Morvane Cryptographic Service Provider 41307");
  TextOutcome version = ops::GetDriverVersion();
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.text, "DEZIZIRODozovuRAR 1.0.3");
  // Both texts are had without a single traced call into the key table.
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

TEST_F(WorkstationTest, MissingResourcesGiveTheEmptyTextWithSuccess) {
  // String 180 is the CSP name and 181 the driver version, as the cut texts in the next test show.
  machine.strings.erase(180);
  machine.strings.erase(181);
  for (const TextOutcome& outcome : {ops::GetCspName(), ops::GetDriverVersion()}) {
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.kind, TextOutcome::Kind::kText);
    EXPECT_EQ(outcome.text, "");
  }
}

TEST_F(WorkstationTest, ALongResourceIsCutToItsBuffer) {
  machine.strings[180] = std::string(400, 'c');
  machine.strings[181] = std::string(2000, 'v');
  // One byte of each buffer goes to the terminator: 400 characters are cut to 259 in a buffer of
  // 260, and 2000 to 1023 in one of 1024.
  EXPECT_EQ(ops::GetCspName().text, std::string(259, 'c'));
  EXPECT_EQ(ops::GetDriverVersion().text, std::string(1023, 'v'));
}

}  // namespace
