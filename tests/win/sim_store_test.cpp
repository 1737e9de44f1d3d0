// The simulated key's store: the document survives a round trip, a process
// sees what others wrote (a loaded library at its next call), processes
// working at once lose nothing, a writer killed mid-write loses nothing and
// blocks nobody, a damaged file is reported and reset recovers; and
// tarvel-sim's command line.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"
#include "support/simulator.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Checks the store from three sides: through sim::Store in this process, through tarvel-sim run as
// separate processes, and through the loaded library. Each fixture test starts from a store that
// the tool has just reset, makes changes from one side and looks for them from another. The kill
// test also starts this same program as a child. The variable below selects the child's role, and
// the child ends inside a global constructor before any test can run there. The variable is set
// only around that start, so other processes do not inherit it.
constexpr wchar_t kChildVariable[] = L"SIM_STORE_TEST_CHILD";

// Run as a child with SIM_STORE_TEST_CHILD set, dies holding the store's
// lock as a writer killed mid-write would: "before-replace" leaves a
// half-written temporary file; "after-replace" has saved a reader "Dead".
struct ChildMode {
  // Runs while globals are being constructed, before main, so a child never gets as far as running
  // tests. With the variable unset the constructor returns at once and the program is an ordinary
  // test run.
  ChildMode() {
    wchar_t mode[32] = {};
    if (GetEnvironmentVariableW(kChildVariable, mode, 32) == 0) return;
    sim::Store store(sim::DefaultStoreDirectory());
    // Lock comes before Refresh so that the document read is still the current one when it is
    // saved. Without the Refresh, the Save below would write a list lacking the reader "Before"
    // that the parent added. Exit code 1 tells the parent that the child never reached the point
    // of dying.
    if (!store.Lock() || store.Refresh() != sim::StoreResult::kOk) ExitProcess(1);
    if (std::wstring(mode) == L"after-replace") {
      store.doc().readers.push_back({"Dead", 0, std::nullopt});
      if (store.Save() != sim::StoreResult::kOk) ExitProcess(1);
    } else {
      // The fixed 999.999 in the name is what WritesLeaveNoTemporaryFilesBehind looks for to leave
      // this file out of its count.
      HANDLE partial = CreateFileW((store.DocumentPath() + L".999.999.tmp").c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, 0, nullptr);
      DWORD written = 0;
      // The 13 bytes end just after the opening bracket of the list, so the text is not complete
      // JSON and would fail to parse if it were ever taken for the document.
      WriteFile(partial, "{\"readers\": [", 13, &written, nullptr);
      CloseHandle(partial);
    }
    // TerminateProcess runs no destructors, so nothing in this program releases the store's lock
    // first. Exit code 3 is used nowhere else here, which lets the parent tell this death from a
    // failed setup.
    TerminateProcess(GetCurrentProcess(), 3);
  }
} g_childMode;

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Values chosen to strain serialising: a 32-bit field with all bits set, a PIN with no retries
// left, a negative count in a fault, text outside ASCII, and one reader with a key beside one
// without.
sim::StoreDocument SampleDocument() {
  sim::StoreDocument doc;
  doc.nextInsertId = 8;
  sim::Key key;
  key.insertId = 7;
  key.serial = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  key.label = "\xE5\xBC\xA0\xE4\xB8\x89 Key";  // UTF-8 Chinese
  key.productCode = 0xFFFFFFFFu;
  key.totalSize = 1000;
  key.freeSize = 10;
  // The explicit length 4 keeps the zero byte and the z after it; built from the literal alone,
  // the string would stop after two bytes. D5 C5 is not valid UTF-8 either, so this field has to
  // survive as raw bytes.
  key.dsn = std::string("\xD5\xC5\0z", 4);
  key.userPin = {"00112233445566778899AABBCCDDEEFF", std::string(64, 'A'), 2, 6};
  key.soPin = {"FFEEDDCCBBAA99887766554433221100", std::string(64, 'B'), 0, 3};
  key.containers = {{"c1"}, {"\xE5\xAE\xB9"}};
  doc.readers.push_back({"Reader 0", 32, key});
  doc.readers.push_back({"Reader 1", 0, std::nullopt});
  doc.faults.push_back({"ZSConnectDev", 0xE0020009u, "Reader 1", -1});
  doc.faults.push_back({"ZSListReaders", 5, "", 2});
  return doc;
}

class SimStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(simtest::Sim({L"reset"})); }

  // Reader names as the store lists them now.
  static std::vector<std::string> ReaderNames() {
    // A new Store has nothing held from earlier, so the names come from the file as it is now.
    sim::Store store(simtest::StoreDirectory());
    sim::StoreAccess access(store);
    std::vector<std::string> names;
    for (const sim::Reader& reader : access.doc().readers) names.push_back(reader.name);
    return names;
  }
};

TEST_F(SimStoreTest, DocumentSurvivesARoundTripIntoAFolderThatDidNotExist) {
  std::wstring parent = simtest::StoreDirectory() + L"\\round trip";
  std::wstring folder = parent + L"\\nested";
  // Deleted from the inside out, because RemoveDirectoryW removes only empty folders. The results
  // are ignored since on a first run nothing is there; the assertion below checks what matters,
  // that Save will have to create both folder levels.
  DeleteFileW((folder + L"\\store.json").c_str());  // from an earlier run
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(parent.c_str());
  ASSERT_EQ(GetFileAttributesW(parent.c_str()), INVALID_FILE_ATTRIBUTES);
  {
    sim::Store store(folder);
    sim::StoreAccess access(store);
    ASSERT_TRUE(access.ok());
    EXPECT_TRUE(access.doc().readers.empty()) << "no file yet: an empty store";
    access.doc() = SampleDocument();
    ASSERT_EQ(access.Save(), sim::StoreResult::kOk);
  }
  // The first Store is gone by now, so this one can get the document only from the file.
  sim::Store store(folder);
  sim::StoreAccess access(store);
  ASSERT_TRUE(access.ok());
  // Serialising is canonical, so equal text means equal documents.
  EXPECT_EQ(sim::SerializeStore(access.doc()), sim::SerializeStore(SampleDocument()));
  // Comparing texts cannot show a loss that the serialiser makes on both sides, such as cutting
  // dsn at its zero byte. These fields are therefore also checked in the parsed document.
  const sim::Key& key = *access.doc().readers.at(0).key;
  EXPECT_EQ(key.dsn, std::string("\xD5\xC5\0z", 4));
  EXPECT_EQ(key.soPin.retriesLeft, 0);
  EXPECT_EQ(access.doc().faults.at(0).remaining, -1);
}

TEST_F(SimStoreTest, AProcessSeesEveryWriteOfAnotherEvenOfTheSameSize) {
  // Both stores live through the whole loop, so from the second round on the reader already holds
  // an older document and has to notice that it is stale.
  sim::Store reader(simtest::StoreDirectory());
  sim::Store writer(simtest::StoreDirectory());
  for (uint32_t state : {1u, 2u, 3u, 4u}) {  // back-to-back writes of equal length
    {
      sim::StoreAccess access(writer);
      ASSERT_TRUE(access.ok());
      // Each state is a single digit, so the four files have equal length and a check of the
      // file's size alone would miss the change.
      access.doc().readers = {{"R", state, std::nullopt}};
      ASSERT_EQ(access.Save(), sim::StoreResult::kOk);
    }
    sim::StoreAccess access(reader);
    ASSERT_TRUE(access.ok());
    ASSERT_EQ(access.doc().readers.size(), 1u);
    EXPECT_EQ(access.doc().readers[0].state, state);
  }
}

TEST_F(SimStoreTest, ProcessesChangingTheStoreAtOnceLoseNothing) {
  constexpr int kProcesses = 12;
  std::vector<std::unique_ptr<simtest::SimProcess>> running;
  for (int i = 0; i < kProcesses; ++i)
    running.push_back(std::make_unique<simtest::SimProcess>(
        std::vector<std::wstring>{L"reader", L"add", L"R" + std::to_wstring(i)}));
  // Every process must have finished before the names are read. If two of them had started from
  // the same document, the later save would drop the other's reader and the count would fall below
  // 12.
  for (auto& process : running) EXPECT_EQ(process->Finish().exitCode, 0u);
  std::vector<std::string> names = ReaderNames();
  EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses));
  for (int i = 0; i < kProcesses; ++i) EXPECT_THAT(names, ::testing::Contains("R" + std::to_string(i)));
}

TEST_F(SimStoreTest, LibraryAndToolChangingOneKeyAtOnceLoseNothing) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  simtest::SimLibrary library;
  ASSERT_TRUE(library.loaded());
  ZHANDLE handle = nullptr;
  ASSERT_EQ(library.api.ZSConnectDev("Reader 0", &handle), 0u);
  int32_t retries = 0;
  // The key was inserted without --user-pin, so this is the PIN the tool gives it. The login has
  // to stay good while the tool rewrites the same key underneath the open handle.
  ASSERT_EQ(library.api.ZSVerifyUserPin(handle, "12345678", &retries), 0u);

  std::vector<std::unique_ptr<simtest::SimProcess>> running;
  for (int i = 0; i < 8; ++i)
    running.push_back(std::make_unique<simtest::SimProcess>(
        std::vector<std::wstring>{L"container", L"add", L"Reader 0", L"tool" + std::to_wstring(i)}));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(library.api.ZSCreateContainer(handle, ("library" + std::to_string(i)).c_str()), 0u);
  for (auto& process : running) EXPECT_EQ(process->Finish().exitCode, 0u);

  uint32_t count = 0;
  ASSERT_EQ(library.api.ZSGetContainerNum(handle, &count), 0u);
  // 8 containers from the tool and 8 from the library; a lower count means that one side saved
  // over the other's change.
  EXPECT_EQ(count, 16u);
  library.api.ZSDisconnectDev(handle);
}

// A library that holds the store (no file access while nothing changed)
// sees each change of the tool at its next call.
TEST_F(SimStoreTest, ALoadedLibrarySeesEveryChangeOfAnotherProcessAtItsNextCall) {
  simtest::SimLibrary library;
  ASSERT_TRUE(library.loaded());
  CTokenApi& api = library.api;
  // A failed call gives 0xFFFFFFFF, which no case below expects, so a failure cannot pass for the
  // awaited value.
  auto state = [&api] {
    uint32_t value = 0;
    return api.ZSGetDevState("Reader 0", &value) == 0 ? value : 0xFFFFFFFFu;
  };
  // With a null buffer the call is used only for its count of readers.
  auto readers = [&api] {
    uint32_t length = 0, count = 0;
    return api.ZSListReaders(nullptr, &length, &count) == 0 ? count : 0xFFFFFFFFu;
  };
  // The cases run in order on one store, each building on the last: the state goes from 16 to 17,
  // removing the key makes it 0, and a second reader makes the count 2 until reset makes it 0. The
  // "fail" case returns the call's status instead of the state, since the status is what that
  // change affects. A new case must expect a value that differs from the one before its change.
  const struct {
    std::vector<std::wstring> change;
    std::function<uint32_t()> seen;
    uint32_t expected;
  } cases[] = {
      {{L"state", L"Reader 0", L"16"}, state, 16},
      {{L"state", L"Reader 0", L"17"}, state, 17},  // a document of the same size
      {{L"key", L"remove", L"Reader 0"}, state, 0},
      {{L"reader", L"add", L"Reader 1"}, readers, 2},
      {{L"fail", L"ZSGetDevState", L"0x2A"}, [&api] { uint32_t v; return api.ZSGetDevState("Reader 0", &v); }, 0x2A},
      {{L"reset"}, readers, 0},
  };
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  for (const auto& c : cases) {
    std::string shown = std::string(c.change[0].begin(), c.change[0].end());
    ASSERT_NE(c.seen(), c.expected) << shown;  // the library now holds the store as it is
    ASSERT_EQ(simtest::SimProcess(c.change).Finish().exitCode, 0u) << shown;
    EXPECT_EQ(c.seen(), c.expected) << shown;
  }
}

// Killed before the replace, a writer leaves the document as it was; killed
// after it, its change is whole and seen, also by a library that held the
// store before. Either way the next writer does not wait for the dead one.
TEST_F(SimStoreTest, AWriterKilledMidWriteLosesNothingAndBlocksNobody) {
  // The names are in the order the readers were added, and the order is compared too.
  const struct {
    const wchar_t* mode;
    std::vector<std::string> readersAfter;
  } cases[] = {
      {L"before-replace", {"Before", "After"}},
      {L"after-replace", {"Before", "Dead", "After"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"Before"}));
    simtest::SimLibrary library;
    uint32_t length = 0, count = 0;
    // Makes the library load the store before the child changes it, so the later call tests
    // whether it drops what it holds.
    ASSERT_EQ(library.api.ZSListReaders(nullptr, &length, &count), 0u);
    ASSERT_EQ(count, 1u);

    SetEnvironmentVariableW(kChildVariable, c.mode);
    // CreateProcessW may write into the command line it is given, so it needs a string of its own
    // that can be modified.
    std::wstring command = simtest::QuoteArgument(ProgramPath());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &child);
    // The child received its copy of the environment when it was created, so clearing the variable
    // here does not affect it.
    SetEnvironmentVariableW(kChildVariable, nullptr);
    ASSERT_TRUE(started);
    WaitForSingleObject(child.hProcess, 30000);
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // A child still running after the 30 seconds reports 259 (STILL_ACTIVE), so a hang fails here
    // as well.
    ASSERT_EQ(exitCode, 3u) << "the child took the lock";

    ASSERT_EQ(library.api.ZSListReaders(nullptr, &length, &count), 0u);
    // One less than the final list because "After" is not added yet: 1 reader when killed before
    // the replace, 2 when killed after it.
    EXPECT_EQ(count, c.readersAfter.size() - 1) << "what the library held before is stale";
    ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"After"}));
    // In milliseconds, and it includes starting the tool, so the limit of 20 seconds is generous.
    EXPECT_LT(GetTickCount64() - start, 20000u) << "did not wait for the dead holder";
    EXPECT_EQ(ReaderNames(), c.readersAfter);
  }
}

TEST_F(SimStoreTest, ADamagedStoreIsReportedAndResetRecovers) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  // Written straight to the file, past the store's own way of saving, to get a document cut off in
  // the middle of a member name (17 bytes).
  HANDLE file = CreateFileW((simtest::StoreDirectory() + L"\\store.json").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, "{\"readers\": [{\"na", 17, &written, nullptr);
  CloseHandle(file);

  simtest::SimResult listed = simtest::RunSim({L"list"});
  EXPECT_EQ(listed.exitCode, 1u);
  EXPECT_THAT(listed.err, HasSubstr("reset"));
  // A change must be refused as well as a listing, or it would replace the damaged file with a new
  // document.
  EXPECT_NE(simtest::RunSim({L"reader", L"add", L"R"}).exitCode, 0u);
  {
    simtest::SimLibrary library;
    uint32_t length = 0, count = 0;
    EXPECT_NE(library.api.ZSListReaders(nullptr, &length, &count), 0u);
  }
  ASSERT_TRUE(simtest::Sim({L"reset"}));
  EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"readers\": []"));
}

TEST_F(SimStoreTest, WritesLeaveNoTemporaryFilesBehind) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"R" + std::to_wstring(i)}));
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((simtest::StoreDirectory() + L"\\*.tmp").c_str(), &found);
  std::vector<std::wstring> leftovers;
  // An invalid handle means that no file matched, which is the result hoped for, so the list stays
  // empty.
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // The dying child of the lock test leaves its own on purpose.
      if (std::wstring(found.cFileName).find(L".999.999.") == std::wstring::npos) leftovers.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  EXPECT_THAT(leftovers, IsEmpty());
}

TEST_F(SimStoreTest, ToolRefusesWrongCommandLinesAndImpossibleChanges) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"Empty"}));
  // Exit code 2 stands for a command line that is wrong in itself, whatever the store holds. Code
  // 1 stands for a well-formed command that the present store rules out, such as a second key in
  // "Reader 0" or a container for the keyless "Empty". For --serial, "0011" is too short, while
  // "00112233445566GG" has the 16 characters of a good serial but is not all hex.
  const struct {
    std::vector<std::wstring> args;
    DWORD exitCode;
  } cases[] = {
      {{}, 2},
      {{L"frobnicate"}, 2},
      {{L"key", L"insert"}, 2},
      {{L"key", L"insert", L"R", L"--serial", L"0011"}, 2},
      {{L"key", L"insert", L"R", L"--serial", L"00112233445566GG"}, 2},
      {{L"key", L"insert", L"R", L"--pcode", L"-1"}, 2},
      {{L"key", L"insert", L"R", L"--total", L"10", L"--free", L"11"}, 2},
      {{L"key", L"insert", L"R", L"--label"}, 2},
      {{L"key", L"insert", L"R", L"--colour", L"red"}, 2},
      {{L"key", L"insert", L"R", L"--user-pin", L""}, 2},
      {{L"reader", L"add", std::wstring(64, L'r')}, 2},
      {{L"reader", L"add", L""}, 2},
      {{L"state", L"Reader 0"}, 2},
      {{L"state", L"Reader 0", L"x"}, 2},
      {{L"container", L"add", L"Reader 0", std::wstring(64, L'c')}, 2},
      {{L"log", L"maybe"}, 2},
      {{L"log", L"on", L"--clear"}, 2},
      {{L"log", L"on", L"off"}, 2},
      {{L"key", L"insert", L"Reader 0"}, 1},
      {{L"key", L"remove", L"Empty"}, 1},
      {{L"reader", L"add", L"Reader 0"}, 1},
      {{L"state", L"Nowhere", L"32"}, 1},
      {{L"container", L"add", L"Empty", L"c1"}, 1},
  };
  // Taken after the two setup commands, so the comparison at the end covers just the refused ones.
  std::string before = simtest::StoreFileText();
  for (const auto& c : cases) {
    simtest::SimResult result = simtest::SimProcess(c.args).Finish();
    std::string shown;
    for (const std::wstring& arg : c.args) shown += " " + std::string(arg.begin(), arg.end());
    EXPECT_EQ(result.exitCode, c.exitCode) << shown;
    EXPECT_FALSE(result.err.empty()) << shown;
  }
  EXPECT_EQ(simtest::StoreFileText(), before) << "nothing refused was written";
  // Asking for help is a success, unlike the empty command line above, which gives 2.
  EXPECT_EQ(simtest::RunSim({L"help"}).exitCode, 0u);
}

TEST_F(SimStoreTest, ToolNamesTheWordItDoesNotKnowAndListsTheEntryNames) {
  const struct {
    std::vector<std::wstring> args;
    const char* message;
  } cases[] = {
      {{L"frobnicate"}, "unknown command \"frobnicate\""},
      {{L"key", L"insrt", L"Reader 0"}, "unknown command \"key insrt\"; key takes insert, remove"},
      {{L"file"}, "file needs one of: add, list, show, remove"},
      {{L"key", L"insert", L"R", L"--colour", L"red"}, "unknown option --colour"},
      {{L"fail", L"ZSNothing", L"1"}, "no entry point \"ZSNothing\""},
  };
  for (const auto& c : cases) {
    simtest::SimResult result = simtest::SimProcess(c.args).Finish();
    EXPECT_EQ(result.exitCode, 2u) << c.message;
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_THAT(result.err, Not(HasSubstr("usage:"))) << "one line, not the whole usage";
  }
  simtest::SimResult listed = simtest::RunSim({L"fail", L"--list"});
  EXPECT_EQ(listed.exitCode, 0u);
  for (const char* name : {"\nZSConnectDev\n", "\nZSImportP12Cert\n", "\nSKF_WriteFile\n", "\nDriveSend\n"})
    EXPECT_THAT("\n" + listed.out, HasSubstr(name));
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 100 + 15 + 3);
}

TEST_F(SimStoreTest, KeyInsertSaysWhatItMadeWithoutAPin) {
  simtest::SimResult made = simtest::RunSim({L"key", L"insert", L"Reader 3", L"--serial", L"A1B2C3D4E5F60718",
                                             L"--label", L"Desk", L"--user-pin", L"pin-4711", L"--user-retries", L"3"});
  ASSERT_EQ(made.exitCode, 0u) << made.err;
  for (const char* expected : {"key A1B2C3D4E5F60718 in \"Reader 3\" (state 32)", "label \"Desk\"",
                               "product code 41307", "61440 of 65536 bytes free", "drive id 0x5A4B",
                               "user PIN as given (3 tries)", "SO PIN the default (6 tries)", "\"qzlo\""})
    EXPECT_THAT(made.out, HasSubstr(expected));
  EXPECT_THAT(made.out + made.err, Not(HasSubstr("pin-4711")));
  EXPECT_THAT(made.out + made.err, Not(HasSubstr("12345678")));
}

TEST_F(SimStoreTest, ToolChangesAreWhatListShows) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--serial", L"A1B2C3D4E5F60718", L"--label",
                            L"\u5f20\u4e09", L"--pcode", L"0x10", L"--total", L"2048", L"--free", L"1024"}));
  ASSERT_TRUE(simtest::Sim({L"container", L"add", L"Reader 0", L"\u5bb9\u5668"}));
  ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"Reader 1", L"--state", L"16"}));
  std::string listed = simtest::RunSim({L"list"}).out;
  // The listing shows numbers in decimal, so --pcode 0x10 appears as 16, and text as UTF-8, so the
  // label's two wide characters appear as six bytes.
  for (const char* expected :
       {"\"serial\": \"A1B2C3D4E5F60718\"", "\"label\": \"\xE5\xBC\xA0\xE4\xB8\x89\"", "\"productCode\": 16",
        "\"totalSize\": 2048", "\"freeSize\": 1024", "\"name\": \"\xE5\xAE\xB9\xE5\x99\xA8\"", "\"state\": 16"})
    EXPECT_THAT(listed, HasSubstr(expected));

  ASSERT_TRUE(simtest::Sim({L"key", L"remove", L"Reader 0"}));
  ASSERT_TRUE(simtest::Sim({L"state", L"Reader 1", L"7"}));
  listed = simtest::RunSim({L"list"}).out;
  EXPECT_THAT(listed, HasSubstr("\"key\": null"));
  EXPECT_THAT(listed, HasSubstr("\"state\": 7"));
  // The missing serial is the proof that the key's data is gone, since "Reader 1" never had a key.
  EXPECT_THAT(listed, Not(HasSubstr("A1B2C3D4E5F60718")));
}

}  // namespace
