// The store of simulated readers and keys: one JSON document per Windows
// user, in %TARVEL_SIM_HOME% (default %LOCALAPPDATA%\TarvelSim). Every
// process that uses it takes the store's cross-process lock to re-read or
// write it, and writes by atomic replace, so nothing is lost when several
// processes work at once or one dies mid-write. A save counter in named
// shared memory, bumped by every save, tells a process whether the document
// it holds is still the store's: an unchanged store costs no file access and
// no lock. The store file is changed only through this class.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

constexpr int32_t kDefaultPinRetries = 6;
// What a key's drive answers to identify by default: the KeyDriveId the
// install scripts write.
constexpr uint32_t kDefaultDriveId = 0x5A4Bu;

// A PIN as a key keeps it: never the PIN itself.
struct PinState {
  std::string saltHex;  // 16 random bytes
  std::string hashHex;  // SHA-256 over salt and PIN
  int32_t retriesLeft = kDefaultPinRetries;
  int32_t retryLimit = kDefaultPinRetries;
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were
};

// Key specifications of a container's key pairs, as CryptoAPI numbers them.
constexpr uint32_t kKeySpecExchange = 1;
constexpr uint32_t kKeySpecSignature = 2;

// One key pair of a container and its certificate; either may be missing
// (a certificate stored without its key, or a key without a certificate).
struct KeyPair {
  uint32_t spec = 0;         // kKeySpecExchange or kKeySpecSignature
  std::string certificate;   // DER bytes
  std::string protectedKey;  // the PRIVATEKEYBLOB wrapped by DPAPI for this user, never the key in the clear
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were
};

struct Container {
  std::string name;                 // UTF-8
  std::vector<KeyPair> keyPairs{};  // at most one per key specification
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were

  KeyPair* FindKeyPair(uint32_t spec) {
    for (KeyPair& pair : keyPairs)
      if (pair.spec == spec) return &pair;
    return nullptr;
  }
  // Stores `pair`, replacing the pair of the same key specification; the
  // pairs stay in key specification order.
  void PutKeyPair(KeyPair pair) {
    if (KeyPair* old = FindKeyPair(pair.spec)) {
      *old = std::move(pair);
      return;
    }
    auto at = keyPairs.begin();
    while (at != keyPairs.end() && at->spec < pair.spec) ++at;
    keyPairs.insert(at, std::move(pair));
  }
};

// A file of the key's own file system: its bytes are always `size` long
// (zeros until written). rights[0..2] guard delete, read and write: 1 the SO
// PIN, 2 the user PIN, any other value no PIN.
struct KeyFile {
  uint32_t id = 0;
  uint32_t size = 0;
  std::array<uint32_t, 3> rights{};
  std::string bytes;
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were
};

// A file of an SKF application: its fixed size is data.size().
struct SkfFile {
  std::string name;  // UTF-8
  uint32_t readRights = 0xFF;
  uint32_t writeRights = 0xFF;
  std::string data;
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were
};

// An SKF application of the key (the key is its own SKF device).
struct SkfApplication {
  std::string name;  // UTF-8
  PinState adminPin;
  PinState userPin;
  uint32_t createFileRights = 0xFF;
  std::vector<SkfFile> files{};
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were

  SkfFile* FindFile(const std::string& file) {
    for (SkfFile& candidate : files)
      if (candidate.name == file) return &candidate;
    return nullptr;
  }
};

struct Key {
  uint64_t insertId = 0;  // tells one insertion from the next: sessions on a removed key fail
  std::array<uint8_t, 8> serial{};
  std::string label;  // UTF-8
  uint32_t productCode = 0;
  uint32_t totalSize = 0;
  uint32_t freeSize = 0;
  std::string dsn;  // the bytes as written, empty until written
  PinState userPin;
  PinState soPin;
  std::vector<Container> containers;
  std::vector<KeyFile> files;  // each file's size is taken from freeSize while it exists
  uint32_t driveId = kDefaultDriveId;  // what the key's drive answers to identify
  // The key's clock (store/key_clock.h): running, an offset in seconds from the
  // host's local time; held, the time it stands at, in seconds from 1970.
  bool clockHeld = false;
  int64_t clockValue = 0;
  std::vector<SkfApplication> skfApplications;
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were

  Container* FindContainer(const std::string& name);
  KeyFile* FindFile(uint32_t id);
  SkfApplication* FindSkfApplication(const std::string& name) {
    for (SkfApplication& application : skfApplications)
      if (application.name == name) return &application;
    return nullptr;
  }
};

struct Reader {
  std::string name;    // UTF-8
  uint32_t state = 0;  // what ZSGetDevState reports: 32 present, 16 unrecognised key, else no usable key
  std::optional<Key> key;
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were
};

// An entry point told to fail: with `status`, on `reader` (any when empty),
// `remaining` more times (-1: until cleared).
struct Fault {
  std::string entry;
  uint32_t status = 0;
  std::string reader;
  int32_t remaining = 1;
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were
};

// A drive device of the simulated key (tarvel-sim drive install): the drive
// letter it takes and the reader whose key answers on it ("" for the first
// reader that holds a key).
struct Drive {
  char letter = 'K';
  std::string reader;  // UTF-8
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were
};

struct StoreDocument {
  uint64_t nextInsertId = 1;
  bool callLog = true;  // whether the library logs its calls (tarvel-sim log on|off)
  std::vector<Reader> readers;
  std::vector<Fault> faults;
  std::vector<Drive> drives;
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were

  Reader* FindReader(const std::string& name);
};

std::string SerializeStore(const StoreDocument& doc);
// False when the text is not a store document (not JSON, nested too deep, a
// member of the wrong type or past the key's limits); `doc` is then
// unchanged and `problem` names the member at fault.
bool ParseStore(const std::string& text, StoreDocument* doc, std::string* problem = nullptr);

enum class StoreResult { kOk, kLockTimeout, kIoError, kCorrupt };
const char* StoreResultText(StoreResult result);

// %TARVEL_SIM_HOME%, or %LOCALAPPDATA%\TarvelSim.
std::wstring DefaultStoreDirectory();

// The store in one directory. One object per process is enough; it is not
// thread-safe (callers serialise their threads).
class Store {
 public:
  explicit Store(std::wstring directory);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  const std::wstring& directory() const { return directory_; }
  std::wstring DocumentPath() const { return directory_ + L"\\store.json"; }
  std::wstring CallLogPath() const { return directory_ + L"\\calls.log"; }

  // Name of a cross-process object (mutex, shared memory) of this store, for `purpose`.
  std::wstring MutexName(const std::string& purpose) const;

  // The cross-process lock (recursive for one thread).
  bool Lock();
  void Unlock();

  // Without the lock: whether doc() is the store as it is now, read or
  // written by this process with no save by any process since. No file access.
  bool Current() const;
  // Under the lock: brings doc() up to date, reading the file only when a
  // save happened since this process last read or wrote it. A missing file
  // is an empty store.
  StoreResult Refresh();
  // Under the lock: writes doc() by atomic replace.
  StoreResult Save();
  // Forgets what was read, so the next Refresh reads the file again (after a
  // failed write, or when doc() was left half-changed).
  void Invalidate();
  // Makes the store's folder (and its parents) if missing.
  bool EnsureDirectory();

  // Counts moves of the call log (cleared, set aside), so that processes
  // holding it open know to open it again.
  uint64_t CallLogGeneration() const;
  void CallLogMoved();

  StoreDocument& doc() { return doc_; }

  // After a kCorrupt read: what is wrong with the file, naming the member at
  // fault. The next Save keeps the damaged file aside (never writes over it)
  // and keptAside() names where it went.
  const std::string& problem() const { return problem_; }
  const std::wstring& keptAside() const { return keptAside_; }

 private:
  // The counters every process of this store shares.
  struct SharedCounters {
    volatile LONG64 saves;
    volatile LONG64 callLogMoves;
  };

  bool MapCounters();
  StoreResult ReadDocument();
  StoreResult Damaged(const std::string& problem);
  bool KeepDamagedAside();
  void RemoveStaleTemporaryFiles();

  std::wstring directory_;
  HANDLE mutex_ = nullptr;
  HANDLE mapping_ = nullptr;
  SharedCounters* counters_ = nullptr;  // null when the shared memory cannot be had: every Refresh reads
  StoreDocument doc_;
  std::optional<LONG64> known_;  // the save count doc_ reflects
  bool damaged_ = false;         // the file last read is not a store document
  std::string problem_;
  std::wstring keptAside_;
};

// Holds the store's lock and an up-to-date document for one piece of work.
class StoreAccess {
 public:
  explicit StoreAccess(Store& store);
  StoreAccess(const StoreAccess&) = delete;
  StoreAccess& operator=(const StoreAccess&) = delete;
  ~StoreAccess();

  StoreResult result() const { return result_; }
  bool ok() const { return result_ == StoreResult::kOk; }
  StoreDocument& doc() { return store_.doc(); }
  Store& store() { return store_; }
  StoreResult Save();

 private:
  Store& store_;
  bool locked_ = false;
  StoreResult result_ = StoreResult::kOk;
};

}  // namespace sim
