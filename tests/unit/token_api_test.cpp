// Binding of the vendor library: where it is looked for, partial and missing
// libraries, and the unload at exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_key_table.h"
#include "fake_platform.h"
#include "token/key_session.h"
#include "token/token_api.h"

namespace {

using ::testing::ElementsAre;

// Load attempts are compared with these two strings as a whole and in order, so a change of
// directory, file name or separator fails the binding tests.
constexpr const char* kOwnPath = "C:\\Program Files\\Tarvel\\WUA41307.dll";
constexpr const char* kSystemPath = "C:\\windows\\system32\\WUA41307.dll";

// Reads the table as a plain array of pointers. This holds only while the entry points are the
// first members of CTokenApi, each the size of a pointer, with no other member among them.
void* const* Slots(const CTokenApi* table) { return reinterpret_cast<void* const*>(table); }

int FilledSlots(const CTokenApi* table) {
  int filled = 0;
  for (int i = 0; i < kTokenEntryPointCount; ++i) filled += Slots(table)[i] != nullptr;
  return filled;
}

// The first and last index frame the table: a name inserted or dropped anywhere before index 99
// moves the last one and fails here.
TEST(TokenApiTable, HasHundredSlotsInOrder) {
  EXPECT_STREQ(kTokenEntryPointNames[0], "ZSErase");
  EXPECT_STREQ(kTokenEntryPointNames[7], "ZSListReaders");
  EXPECT_STREQ(kTokenEntryPointNames[99], "ZS_d2i_RSAPublicKey");
}

class BindingTest : public KeyTableTest {};

TEST_F(BindingTest, CopyBesideOwnModuleIsPreferredOverSystemDirectory) {
  FakeLibrary systemCopy;
  // Both places now hold a library, so the single load attempt shows that the search stops at the
  // first hit.
  machine.libraries[kSystemPath] = &systemCopy;
  CTokenApi* api = GetTokenApi();
  EXPECT_THAT(machine.loadAttempts, ElementsAre(kOwnPath));
  EXPECT_EQ(api->module, machine.libraries[kOwnPath]);
}

TEST_F(BindingTest, SystemDirectoryIsSecondChoice) {
  // Takes away the copy beside the own module, so the first attempt fails and the search must go
  // on.
  machine.libraries.clear();
  keys.InstallAt(kSystemPath);
  CTokenApi* api = GetTokenApi();
  EXPECT_THAT(machine.loadAttempts, ElementsAre(kOwnPath, kSystemPath));
  EXPECT_NE(api->ZSListReaders, nullptr);
}

TEST_F(BindingTest, WithoutOwnPathTheRootOfTheDriveIsTriedFirst) {
  machine.ownModulePath = "";
  machine.libraries.clear();
  keys.InstallAt(kSystemPath);
  GetTokenApi();
  EXPECT_THAT(machine.loadAttempts, ElementsAre("\\WUA41307.dll", kSystemPath));
}

TEST_F(BindingTest, OwnPathWithoutBackslashGivesEmptyDirectory) {
  machine.ownModulePath = "Tarvel.dll";
  // The junk shows that the buffer is overwritten with an empty string when the path has no
  // backslash, not left as it was.
  char dir[260] = "junk";
  GetModuleDir(dir, sizeof(dir));
  EXPECT_STREQ(dir, "");
  machine.ownModulePath = "C:\\a\\b\\Tarvel.dll";
  GetModuleDir(dir, sizeof(dir));
  EXPECT_STREQ(dir, "C:\\a\\b");
}

TEST_F(BindingTest, CompleteBindingHappensOnce) {
  CTokenApi* first = GetTokenApi();
  CTokenApi* second = GetTokenApi();
  EXPECT_EQ(first, second);
  EXPECT_EQ(machine.loadAttempts.size(), 1u);
  EXPECT_EQ(FilledSlots(first), keys.ExportCount());  // every export the fake library has
}

TEST_F(BindingTest, PartialLibraryKeepsFoundSlotsAndRebindsOnEveryRequest) {
  keys.RemoveExport("ZSErase");
  keys.AddReader("Reader 0");
  CTokenApi* api = GetTokenApi();
  EXPECT_EQ(api->ZSErase, nullptr);
  EXPECT_NE(api->ZSListReaders, nullptr);
  EXPECT_NE(api->module, nullptr);
  GetTokenApi();
  EXPECT_EQ(machine.loadAttempts.size(), 2u);

  // Operations that need only the other entry points work.
  char name[kReaderNameSize] = {};
  ASSERT_EQ(GetReaderName(0, name), 0u);
  EXPECT_STREQ(name, "Reader 0");
  // GetReaderName asks for the table itself, and an incomplete binding is searched for again, so
  // the count rises past the two attempts above.
  EXPECT_GT(machine.loadAttempts.size(), 2u);
}

TEST_F(BindingTest, EachEssentialEntryPointDecidesCompleteness) {
  for (const char* essential : {"ZSErase", "ZSFormat", "ZSConnectDev", "ZSListReaders"}) {
    ResetTokenApiForTest();
    // Puts back the export removed in the round before. Otherwise the removals would add up, and a
    // later name could pass because of an earlier one.
    keys.Install();
    keys.RemoveExport(essential);
    CTokenApi table = {};
    EXPECT_EQ(LoadTokenApi(&table), kBindIncomplete) << essential;
    EXPECT_EQ(FilledSlots(&table), keys.ExportCount()) << essential;  // all that are left
  }
  keys.Install();
  CTokenApi table = {};
  EXPECT_EQ(LoadTokenApi(&table), kBindComplete);
}

TEST_F(BindingTest, MissingLibraryLeavesEverySlotEmptyAndIsSearchedAgain) {
  machine.libraries.clear();
  CTokenApi* api = GetTokenApi();
  EXPECT_EQ(FilledSlots(api), 0);
  EXPECT_EQ(api->module, nullptr);
  GetTokenApi();
  // Two requests times two places give four attempts: a failed search is not remembered.
  EXPECT_THAT(machine.loadAttempts, ElementsAre(kOwnPath, kSystemPath, kOwnPath, kSystemPath));

  CTokenApi table = {};
  EXPECT_EQ(LoadTokenApi(&table), kStatusLibraryUnavailable);
  // Operations fail with the binding's code and never call an empty slot.
  char name[kReaderNameSize] = {};
  EXPECT_EQ(GetReaderName(0, name), kStatusLibraryUnavailable);
}

TEST_F(BindingTest, UnloadsExactlyOnceAndOnlyWhenLoaded) {
  UnloadTokenApi();
  EXPECT_EQ(machine.freeCount, 0);
  GetTokenApi();
  UnloadTokenApi();
  // The second unload must find nothing left to free, so the count stays at 1.
  UnloadTokenApi();
  EXPECT_EQ(machine.freeCount, 1);
}

}  // namespace
