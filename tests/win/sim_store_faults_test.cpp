// The simulated key's store under faults: processes changing it at once,
// writers killed at random moments, and store files that are damaged
// (truncated, not JSON, huge, nested without end, of the wrong types, past
// the key's limits). Nothing committed is ever lost, the document is never
// corrupt or empty, a damaged file gives a clear error naming what is wrong,
// is never written over, and tarvel-sim reset is the way out.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/text.h"
#include "support/simulator.h"
#include "zs/status.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr wchar_t kChildVariable[] = L"SIM_STORE_FAULTS_CHILD";
constexpr wchar_t kCounterVariable[] = L"SIM_STORE_FAULTS_COUNTER";

std::wstring Environment(const wchar_t* name) {
  wchar_t value[256] = {};
  DWORD length = GetEnvironmentVariableW(name, value, 256);
  return length > 0 && length < 256 ? std::wstring(value, length) : std::wstring();
}

// The count of saves a child writer has seen complete, shared with the test.
struct CommitCounter {
  explicit CommitCounter(const std::wstring& name, bool create) {
    mapping = create ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str())
                     : OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (mapping != nullptr)
      value = static_cast<volatile LONG64*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG64)));
  }
  ~CommitCounter() {
    if (value != nullptr) UnmapViewOfFile(const_cast<LONG64*>(value));
    if (mapping != nullptr) CloseHandle(mapping);
  }
  HANDLE mapping = nullptr;
  volatile LONG64* value = nullptr;
};

// Run as a child with SIM_STORE_FAULTS_CHILD set:
//   "writer": saves for ever, each save counting nextInsertId up by one and,
//             once the save is done, publishing the count (it is killed);
//   "adder:P": adds readers P0..P19, one save each.
struct ChildMode {
  ChildMode() {
    std::wstring mode = Environment(kChildVariable);
    if (mode.empty()) return;
    sim::Store store(sim::DefaultStoreDirectory());
    if (mode == L"writer") {
      CommitCounter counter(Environment(kCounterVariable), false);
      if (counter.value == nullptr) ExitProcess(1);
      for (;;) {
        sim::StoreAccess access(store);
        if (!access.ok()) ExitProcess(2);
        uint64_t next = ++access.doc().nextInsertId;
        if (access.Save() != sim::StoreResult::kOk) ExitProcess(3);
        InterlockedExchange64(counter.value, static_cast<LONG64>(next));
      }
    }
    if (mode.rfind(L"adder:", 0) == 0) {
      std::string prefix = sim::Utf8FromWide(mode.substr(6));
      for (int i = 0; i < 20; ++i) {
        sim::StoreAccess access(store);
        if (!access.ok()) ExitProcess(2);
        access.doc().readers.push_back({prefix + std::to_string(i), 0, std::nullopt});
        if (access.Save() != sim::StoreResult::kOk) ExitProcess(3);
      }
      ExitProcess(0);
    }
    ExitProcess(4);
  }
} g_childMode;

// This program again, as a child in `mode`.
HANDLE StartChild(const std::wstring& mode) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring command = simtest::QuoteArgument(path);
  SetEnvironmentVariableW(kChildVariable, mode.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  // Wine now and then refuses a start while a killed process is being
  // torn down: a few attempts.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    if (!started) {
      std::fprintf(stderr, "child start failed (error %lu), again\n", GetLastError());
      Sleep(50);
    }
  }
  SetEnvironmentVariableW(kChildVariable, nullptr);
  if (!started) return nullptr;
  CloseHandle(child.hThread);
  return child.hProcess;
}

std::wstring DocumentPath() { return simtest::StoreDirectory() + L"\\store.json"; }

void WriteStoreFile(const std::string& text) {
  HANDLE file = CreateFileW(DocumentPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Files of the store's folder whose names match `pattern`.
std::vector<std::wstring> FilesLike(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((simtest::StoreDirectory() + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

void RemoveFilesLike(const std::wstring& pattern) {
  for (const std::wstring& name : FilesLike(pattern)) DeleteFileW((simtest::StoreDirectory() + L"\\" + name).c_str());
}

// The store as the library reads it now.
bool ReadStore(sim::StoreDocument* doc, std::string* problem) {
  std::string text = simtest::StoreFileText();
  return sim::ParseStore(text, doc, problem);
}

class SimStoreFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    RemoveFilesLike(L"store.json.damaged-*");
  }
};

TEST_F(SimStoreFaultsTest, ProcessesChangingTheStoreAtOnceLoseNothing) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  std::vector<HANDLE> children;
  for (const wchar_t* prefix : {L"A", L"B", L"C", L"D"}) children.push_back(StartChild(std::wstring(L"adder:") + prefix));
  // The tool and a loaded library change the store meanwhile too.
  std::vector<std::unique_ptr<simtest::SimProcess>> tools;
  for (int i = 0; i < 4; ++i)
    tools.push_back(std::make_unique<simtest::SimProcess>(
        std::vector<std::wstring>{L"container", L"add", L"Reader 0", L"c" + std::to_wstring(i)}));
  simtest::SimLibrary library;
  ZHANDLE handle = nullptr;
  ASSERT_EQ(library.api.ZSConnectDev("Reader 0", &handle), 0u);
  int32_t retries = 0;
  ASSERT_EQ(library.api.ZSVerifyUserPin(handle, "12345678", &retries), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(library.api.ZSCreateContainer(handle, ("lib" + std::to_string(i)).c_str()), 0u);
  library.api.ZSDisconnectDev(handle);
  for (HANDLE child : children) {
    ASSERT_NE(child, nullptr);
    WaitForSingleObject(child, 60000);
    DWORD code = 99;
    GetExitCodeProcess(child, &code);
    CloseHandle(child);
    EXPECT_EQ(code, 0u);
  }
  for (auto& tool : tools) EXPECT_EQ(tool->Finish().exitCode, 0u);

  sim::StoreDocument doc;
  std::string problem;
  ASSERT_TRUE(ReadStore(&doc, &problem)) << problem;
  for (const char* prefix : {"A", "B", "C", "D"})
    for (int i = 0; i < 20; ++i) EXPECT_NE(doc.FindReader(prefix + std::to_string(i)), nullptr) << prefix << i;
  ASSERT_NE(doc.FindReader("Reader 0"), nullptr);
  const sim::Key& key = *doc.FindReader("Reader 0")->key;
  EXPECT_EQ(key.containers.size(), 8u);
}

// 200 writers, each killed at a random moment of its endless saves: after
// each kill the file is a whole store document holding every save the
// writer finished, and the next save leaves no temporary file behind.
TEST_F(SimStoreFaultsTest, WritersKilledAtRandomMomentsLoseNothingCommitted) {
  constexpr int kKills = 200;
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Keep", L"--label", L"kept"}));
  std::wstring counterName = L"Local\\TarvelSimFaultsTest-" + std::to_wstring(GetCurrentProcessId());
  CommitCounter counter(counterName, true);
  ASSERT_NE(counter.value, nullptr);
  SetEnvironmentVariableW(kCounterVariable, counterName.c_str());
  std::mt19937 random(20261224);
  uint64_t committed = 0;
  int killedMidSave = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    HANDLE child = StartChild(L"writer");
    ASSERT_NE(child, nullptr);
    // Once the writer has finished a save, kill it 0 to 8 ms later.
    while (static_cast<uint64_t>(InterlockedCompareExchange64(counter.value, 0, 0)) <= committed &&
           WaitForSingleObject(child, 0) == WAIT_TIMEOUT)
      SwitchToThread();
    Sleep(random() % 9);
    TerminateProcess(child, 7);
    WaitForSingleObject(child, 30000);
    DWORD code = 0;
    GetExitCodeProcess(child, &code);
    CloseHandle(child);
    ASSERT_EQ(code, 7u) << "the writer failed by itself, kill " << kill;
    uint64_t published = static_cast<uint64_t>(InterlockedCompareExchange64(counter.value, 0, 0));

    sim::StoreDocument doc;
    std::string problem;
    ASSERT_TRUE(ReadStore(&doc, &problem)) << "kill " << kill << ": " << problem;
    ASSERT_NE(doc.FindReader("Keep"), nullptr) << "kill " << kill;
    ASSERT_EQ(doc.FindReader("Keep")->key->label, "kept");
    // Every finished save is there; one more may have been replaced before
    // the writer could publish it.
    ASSERT_GE(doc.nextInsertId, published) << "kill " << kill;
    ASSERT_LE(doc.nextInsertId, published + 1) << "kill " << kill;
    killedMidSave += doc.nextInsertId != published || !FilesLike(L"store.json.*.tmp").empty();
    committed = doc.nextInsertId;
    InterlockedExchange64(counter.value, static_cast<LONG64>(committed));
  }
  SetEnvironmentVariableW(kCounterVariable, nullptr);
  ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"After"}));
  EXPECT_THAT(FilesLike(L"store.json.*.tmp"), IsEmpty()) << "temporary files of killed writers are removed";
  RecordProperty("killedMidSave", killedMidSave);
}

// Damaged store files: each gives a clear error naming what is wrong, from
// tarvel-sim and from the library (no crash, however deep the nesting); the
// file is kept as it was until reset sets it aside and starts afresh.
TEST_F(SimStoreFaultsTest, ADamagedStoreIsRefusedKeptAsideAndResetRecovers) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  const std::string good = simtest::StoreFileText();
  ASSERT_THAT(good, HasSubstr("\"userPin\""));
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    size_t at = text.find(from);
    return at == std::string::npos ? std::string("(sample lacks ") + from + ")" : text.replace(at, from.size(), to);
  };
  // The key's own PINs come after its SKF applications (members are in name order).
  auto replacedLast = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    size_t at = text.rfind(from);
    return at == std::string::npos ? std::string("(sample lacks ") + from + ")" : text.replace(at, from.size(), to);
  };
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  const struct {
    const char* what;
    std::string text;
    const char* named;  // what the error names
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "not JSON"},
      {"empty", "", "not JSON"},
      {"not JSON", "Tarvel store\n", "not JSON"},
      {"not an object", "[1, 2]", "document"},
      {"nested 50000 deep", "{\"readers\": " + deep + "}", "nested deeper"},
      {"nested 50000 deep objects", std::string(50000, '{'), "nested deeper"},
      {"state of the wrong type", replaced("\"state\": 32", "\"state\": \"32\""), "readers[0].state"},
      {"readers not a list", replaced("\"readers\": [", "\"readers\": 5, \"readersOld\": ["), "readers"},
      {"key without a user PIN", replacedLast("\"userPin\": {", "\"userPinOld\": {"), "readers[0].key.userPin"},
      {"negative retries", replaced("\"retriesLeft\": 6", "\"retriesLeft\": -3"), "retriesLeft"},
      {"huge retries", replaced("\"retryLimit\": 6", "\"retryLimit\": 4294967296"), "retryLimit"},
      {"reader name twice",
       replaced("\"readers\": [", "\"readers\": [{\"name\": \"Reader 0\", \"state\": 0, \"key\": null}, "),
       "readers[1].name"},
      {"reader name too long", replaced("\"Reader 0\"", "\"" + std::string(64, 'r') + "\""), "readers[0].name"},
      {"label too long", replaced("\"label\": \"", "\"label\": \"" + std::string(64, 'l')), "readers[0].key.label"},
      {"serial not hex", replaced("\"serial\": \"", "\"serial\": \"GG"), "readers[0].key.serial"},
      {"file id of the wrong type",
       replaced("\"files\": []", "\"files\": [{\"id\": \"1\", \"size\": 1, \"rights\": [0, 0, 0], \"bytesHex\": \"00\"}]"),
       "readers[0].key.files[0].id"},
      {"file bytes and size differ",
       replaced("\"files\": []", "\"files\": [{\"id\": 1, \"size\": 2, \"rights\": [0, 0, 0], \"bytesHex\": \"00\"}]"),
       "readers[0].key.files[0].bytesHex: file bytes and size differ"},
      {"file id twice",
       replaced("\"files\": []", "\"files\": [{\"id\": 1, \"size\": 1, \"rights\": [0, 0, 0], \"bytesHex\": \"00\"}, "
                                 "{\"id\": 1, \"size\": 1, \"rights\": [0, 0, 0], \"bytesHex\": \"00\"}]"),
       "readers[0].key.files[1].id: file id twice"},
      {"file rights not three", replaced("\"files\": []", "\"files\": [{\"id\": 1, \"size\": 1, \"rights\": [0], \"bytesHex\": \"00\"}]"),
       "readers[0].key.files[0].rights"},
      {"clock held not true or false", replaced("\"clockHeld\": false", "\"clockHeld\": 0"), "readers[0].key.clockHeld"},
      {"drive id negative", replaced("\"driveId\": ", "\"driveId\": -"), "readers[0].key.driveId"},
      {"SKF application without its admin PIN",
       replaced("\"skfApplications\": [", "\"skfApplications\": [{\"name\": \"app\"}, "),
       "readers[0].key.skfApplications[0].adminPin"},
      {"drive letter outside D to Z", replaced("\"drives\": []", "\"drives\": [{\"letter\": \"A\"}]"), "drives[0].letter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    RemoveFilesLike(L"store.json.damaged-*");
    WriteStoreFile(c.text);

    simtest::SimResult listed = simtest::RunSim({L"list"});
    EXPECT_EQ(listed.exitCode, 1u);
    EXPECT_THAT(listed.err, HasSubstr("damaged"));
    EXPECT_THAT(listed.err, HasSubstr(c.named));
    EXPECT_THAT(listed.err, HasSubstr("reset"));
    EXPECT_EQ(simtest::RunSim({L"reader", L"add", L"R"}).exitCode, 1u);
    {
      simtest::SimLibrary library;
      uint32_t length = 0, count = 0;
      EXPECT_EQ(library.api.ZSListReaders(nullptr, &length, &count), sim::kStatusStoreDamaged);
    }
    EXPECT_EQ(simtest::StoreFileText(), c.text) << "the damaged file is left as it was";

    simtest::SimResult reset = simtest::RunSim({L"reset"});
    EXPECT_EQ(reset.exitCode, 0u);
    EXPECT_THAT(reset.err, HasSubstr("kept as"));
    std::vector<std::wstring> aside = FilesLike(L"store.json.damaged-*");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(simtest::ReadWholeFile(simtest::StoreDirectory() + L"\\" + aside[0]), c.text);
    EXPECT_THAT(simtest::RunSim({L"list"}).out, HasSubstr("\"readers\": []"));
  }
}

// A store file larger than any store (made sparse, so the test writes little).
TEST_F(SimStoreFaultsTest, AHugeStoreFileIsRefusedAndKeptAside) {
  HANDLE file = CreateFileW(DocumentPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = 300ll * 1024 * 1024;
  SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);
  simtest::SimResult listed = simtest::RunSim({L"list"});
  EXPECT_EQ(listed.exitCode, 1u);
  EXPECT_THAT(listed.err, HasSubstr("larger than"));
  EXPECT_EQ(simtest::RunSim({L"reset"}).exitCode, 0u);
  std::vector<std::wstring> aside = FilesLike(L"store.json.damaged-*");
  ASSERT_EQ(aside.size(), 1u);
  for (const std::wstring& name : aside) DeleteFileW((simtest::StoreDirectory() + L"\\" + name).c_str());
  EXPECT_EQ(simtest::RunSim({L"list"}).exitCode, 0u);
}

// Members this version does not know, at every level, survive the next
// write by the tool and by the library.
TEST_F(SimStoreFaultsTest, UnknownMembersAreKeptThroughWrites) {
  ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0"}));
  ASSERT_TRUE(simtest::Sim({L"container", L"add", L"Reader 0", L"c1"}));
  std::string text = simtest::StoreFileText();
  auto add = [&text](const std::string& after, const std::string& member) {
    size_t at = text.find(after);
    ASSERT_NE(at, std::string::npos) << after;
    text.insert(at + after.size(), member);
  };
  add("{\n  \"", "futureDocument\": {\"a\": [1, 2]},\n  \"");
  add("\"name\": \"Reader 0\",", " \"futureReader\": \"r\",");
  add("\"key\": {", " \"futureKey\": {\"deeper\": [true]},");
  add("\"name\": \"c1\"", ", \"futureContainer\": 7");
  add("\"retryLimit\": 6", ", \"futurePin\": null");
  // The key's files and drives, then an SKF application with a file.
  add("\"files\": [", "{\"id\": 7, \"size\": 1, \"rights\": [0, 0, 0], \"bytesHex\": \"00\", \"futureFile\": 1}");
  add("\"drives\": [", "{\"letter\": \"K\", \"reader\": \"Reader 0\", \"futureDrive\": 2}");
  WriteStoreFile(text);
  ASSERT_TRUE(simtest::Sim({L"skf", L"app", L"add", L"Reader 0", L"app1"}));
  text = simtest::StoreFileText();
  add("\"name\": \"app1\"", ", \"futureApplication\": 3");
  {
    // The application's files: the one empty list left.
    size_t at = text.find("\"files\": []");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 10, "{\"name\": \"f1\", \"dataHex\": \"00\", \"futureSkfFile\": 4}");
  }
  WriteStoreFile(text);
  sim::StoreDocument doc;
  std::string problem;
  ASSERT_TRUE(ReadStore(&doc, &problem)) << problem;

  ASSERT_TRUE(simtest::Sim({L"reader", L"add", L"Reader 1"}));
  {
    simtest::SimLibrary library;
    ZHANDLE handle = nullptr;
    ASSERT_EQ(library.api.ZSConnectDev("Reader 0", &handle), 0u);
    int32_t retries = 0;
    ASSERT_EQ(library.api.ZSVerifyUserPin(handle, "12345678", &retries), 0u);
    ASSERT_EQ(library.api.ZSCreateContainer(handle, "c2"), 0u);
    library.api.ZSDisconnectDev(handle);
  }
  std::string after = simtest::StoreFileText();
  for (const char* member : {"\"futureDocument\"", "\"futureReader\"", "\"futureKey\"", "\"deeper\"",
                             "\"futureContainer\"", "\"futurePin\"", "\"futureFile\"", "\"futureDrive\"",
                             "\"futureApplication\"", "\"futureSkfFile\"", "\"Reader 1\"", "\"c2\""})
    EXPECT_THAT(after, HasSubstr(member));
}

}  // namespace
