// The simulated library's call log and fault injection, as tests of the
// system use them: one line per call, the log turned off and on, faults on an
// entry point (on one reader or any, a number of times or until cleared) that
// change nothing.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/simulator.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Exercises a library loaded into the test process while runs of a command line tool change the
// simulated state it works on. Library() loads it on first use and keeps it for later tests, so
// tests are kept apart by SetUp's reset and not by a fresh library. A test sets a log option or a
// fault through the tool, makes calls through the function table, then compares statuses, log
// lines and the tool's listing. A setting takes effect at the next library call, so the command
// has to finish before the call that should feel it.
simtest::SimLibrary& Library() {
  static simtest::SimLibrary library;
  return library;
}

class SimLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().loaded());
    // The order matters: reset drops what an earlier test left, the two keys go into the emptied
    // state, and the log is cleared last so that the exact line lists below hold the test's own
    // calls and nothing else.
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 1"}));
    ASSERT_TRUE(simtest::Sim({L"log", L"--clear"}));
  }

  ZSTATUS Connect(const char* reader, ZHANDLE* handle) { return api.ZSConnectDev(reader, handle); }

  // Bound while the fixture object is built, so the library is already loaded (or has failed to
  // load) before SetUp asks.
  CTokenApi& api = Library().api;
};

TEST_F(SimLogTest, EveryCallIsOneLineNamingItsReader) {
  uint32_t length = 0, count = 0, state = 0;
  api.ZSListReaders(nullptr, &length, &count);
  api.ZSGetDevState("Reader 0", &state);
  ZHANDLE handle = nullptr;
  ASSERT_EQ(Connect("Reader 0", &handle), 0u);
  char label[64];
  // Two bytes cannot hold the label, so this call fails on purpose: a refused call must still
  // leave its line, with its own status.
  length = 2;
  api.ZSReadLabel(handle, label, &length);  // too small
  uint32_t nameLength = 0;
  api.ZSGetContainerName(handle, 3, nullptr, &nameLength, nullptr);
  api.ZSDisconnectDev(handle);
  // The handle was closed one line earlier. It no longer leads to a reader, so the log has to show
  // "invalid handle" in place of a name.
  api.ZSGetTotalSize(handle, &length);
  api.ZSClearAllPin();

  EXPECT_THAT(simtest::CallLogLines(),
              ElementsAre("ZSListReaders() -> 0x00000000", "ZSGetDevState(Reader 0) -> 0x00000000",
                          "ZSConnectDev(Reader 0) -> 0x00000000", "ZSReadLabel(Reader 0) -> 0xA0010003",
                          "ZSGetContainerName(Reader 0, 3) -> 0xA001000A", "ZSDisconnectDev(Reader 0) -> 0x00000000",
                          "ZSGetTotalSize(invalid handle) -> 0xA0010005", "ZSClearAllPin() -> 0x00000000"));
  // Compares whole texts, line ends included, so the tool has to pass the log through unchanged.
  // The next check pins those line ends to CR LF.
  EXPECT_EQ(simtest::RunSim({L"log"}).out, simtest::CallLogText());
  EXPECT_THAT(simtest::CallLogText(), HasSubstr("\r\n"));

  ASSERT_TRUE(simtest::Sim({L"log", L"--clear"}));
  EXPECT_THAT(simtest::CallLogLines(), IsEmpty());
  EXPECT_EQ(simtest::RunSim({L"log"}).out, "");
}

// The library stays loaded (and its log open) through every step: each
// setting is seen at its next call, is kept in the store, and reset turns the
// log back on.
TEST_F(SimLogTest, LogOnAndOffReachALoadedLibraryAndLastUntilReset) {
  const std::string call = "ZSListReaders() -> 0x00000000";
  // The rows run in order on one log, so each expected list includes what earlier rows left. After
  // the clear, one call gives one line; "off" then keeps that line but adds none; reset must empty
  // the log as well as turn it on, or the last row would find two lines.
  const struct {
    std::vector<std::wstring> command;
    std::vector<std::string> logAfterOneCall;
    const char* setting;
  } steps[] = {
      {{L"log", L"off"}, {}, "off"},
      {{L"log", L"off"}, {}, "off"},
      {{L"log", L"on"}, {call}, "on"},
      {{L"log", L"--clear"}, {call}, "on"},  // a writer that holds the log open goes on into the emptied log
      {{L"log", L"off"}, {call}, "off"},
      {{L"reset"}, {call}, "on"},
  };
  for (const auto& step : steps) {
    // Narrowed character by character, which is enough for the plain ASCII words in the table; the
    // text is used in failure messages only.
    std::string shown = std::string(step.command.back().begin(), step.command.back().end());
    ASSERT_EQ(simtest::SimProcess(step.command).Finish().exitCode, 0u) << shown;
    uint32_t length = 0, count = 0;
    ASSERT_EQ(api.ZSListReaders(nullptr, &length, &count), 0u) << shown;
    EXPECT_EQ(simtest::CallLogLines(), step.logAfterOneCall) << shown;
    EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr(std::string("\"callLog\": \"") + step.setting + "\""))
        << shown;
  }
}

TEST_F(SimLogTest, AFaultOnAReaderFailsItsCallsTheGivenNumberOfTimes) {
  ASSERT_TRUE(simtest::Sim({L"fail", L"ZSConnectDev", L"0x12345678", L"--reader", L"Reader 1", L"--count", L"2"}));
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"remaining\": 2"));
  ZHANDLE handle = nullptr;
  EXPECT_EQ(Connect("Reader 1", &handle), 0x12345678u);
  // A call on the other reader between the two failures must neither fail nor use up a count: the
  // fault still has one failure left for Reader 1 on its next call, and the call after that
  // succeeds.
  EXPECT_EQ(Connect("Reader 0", &handle), 0u);
  api.ZSDisconnectDev(handle);
  EXPECT_EQ(Connect("Reader 1", &handle), 0x12345678u);
  EXPECT_EQ(Connect("Reader 1", &handle), 0u);
  api.ZSDisconnectDev(handle);
  EXPECT_THAT(simtest::CallLogLines(),
              ElementsAre("ZSConnectDev(Reader 1) -> 0x12345678", "ZSConnectDev(Reader 0) -> 0x00000000",
                          "ZSDisconnectDev(Reader 0) -> 0x00000000", "ZSConnectDev(Reader 1) -> 0x12345678",
                          "ZSConnectDev(Reader 1) -> 0x00000000", "ZSDisconnectDev(Reader 1) -> 0x00000000"));
  // A fault that has used up its count is removed from the list, not kept there with zero
  // remaining.
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"faults\": []"));
}

TEST_F(SimLogTest, AFaultOnSessionsAppliesToTheSessionsReader) {
  ZHANDLE first = nullptr, second = nullptr;
  ASSERT_EQ(Connect("Reader 0", &first), 0u);
  ASSERT_EQ(Connect("Reader 1", &second), 0u);
  // The status may be given as a signed decimal: -536739831 + 4294967296 = 3758227465, which is
  // 0xE0020009. The call takes a handle and no reader name, so the fault has to be matched through
  // the reader the session was opened on, here one opened before the fault was set.
  ASSERT_TRUE(simtest::Sim({L"fail", L"ZSReadPCODE", L"-536739831", L"--reader", L"Reader 1"}));
  uint32_t code = 0;
  EXPECT_EQ(api.ZSReadPCODE(first, &code), 0u);
  EXPECT_EQ(api.ZSReadPCODE(second, &code), 0xE0020009u);
  EXPECT_EQ(api.ZSReadPCODE(second, &code), 0u);
  api.ZSDisconnectDev(first);
  api.ZSDisconnectDev(second);
}

TEST_F(SimLogTest, AFaultWithoutReaderOrCountFailsTheNextCallOfAnyReader) {
  ASSERT_TRUE(simtest::Sim({L"fail", L"ZSListReaders", L"7"}));
  uint32_t length = 0, count = 0;
  EXPECT_EQ(api.ZSListReaders(nullptr, &length, &count), 7u);
  EXPECT_EQ(api.ZSListReaders(nullptr, &length, &count), 0u);
}

TEST_F(SimLogTest, AFaultForEveryCallLastsUntilCleared) {
  ASSERT_TRUE(simtest::Sim({L"fail", L"ZSGetDevState", L"0x99", L"--count", L"-1"}));
  uint32_t state = 0;
  // More than one call is needed here, because a fault with the default count of one would also
  // pass a single check.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(api.ZSGetDevState("Reader 0", &state), 0x99u);
  ASSERT_TRUE(simtest::Sim({L"fail", L"--clear"}));
  EXPECT_EQ(api.ZSGetDevState("Reader 0", &state), 0u);
}

TEST_F(SimLogTest, AFailedCallChangesNothing) {
  ZHANDLE handle = nullptr;
  ASSERT_EQ(Connect("Reader 0", &handle), 0u);
  int32_t retries = 0;
  // Logs in first, so that the failures below come from the faults and not from a session without
  // a PIN. The key was inserted without a PIN option and so has the default one.
  ASSERT_EQ(api.ZSVerifyUserPin(handle, "12345678", &retries), 0u);
  ASSERT_TRUE(simtest::Sim({L"fail", L"ZSCreateContainer", L"0x55"}));
  ASSERT_TRUE(simtest::Sim({L"fail", L"ZSVerifyUserPin", L"0x56"}));
  EXPECT_EQ(api.ZSCreateContainer(handle, "c1"), 0x55u);
  EXPECT_EQ(api.ZSVerifyUserPin(handle, "wrong", &retries), 0x56u);
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"containers\": []"));
  // A real try with "wrong" would have left 5. The full count shows that the fault acts before the
  // PIN is compared.
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"userPinRetries\": 6"));
  api.ZSDisconnectDev(handle);
}

TEST_F(SimLogTest, FaultsNameOnlyKnownEntryPointsAndWholeStatuses) {
  // One row for each kind of refusal: an unknown entry point, a status that is no number, one that
  // needs 33 bits (0x100000000), a count of zero and a missing status.
  const std::vector<std::vector<std::wstring>> refused = {
      {L"fail", L"ZSNoSuchEntry", L"1"},
      {L"fail", L"ZSConnectDev", L"twelve"},
      {L"fail", L"ZSConnectDev", L"0x100000000"},
      {L"fail", L"ZSConnectDev", L"1", L"--count", L"0"},
      {L"fail", L"ZSConnectDev"},
  };
  for (const auto& args : refused) {
    simtest::SimResult result = simtest::SimProcess(args).Finish();
    EXPECT_EQ(result.exitCode, 2u) << result.err;
    EXPECT_FALSE(result.err.empty());
  }
  // Checked after all the refusals: none of them may leave a partly read fault behind.
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"faults\": []"));
}

}  // namespace
