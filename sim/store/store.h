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
  std::string unknownMembers{};  // members this version does not know, as JSON text: written back as they were

  Container* FindContainer(const std::string& name);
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

struct StoreDocument {
  uint64_t nextInsertId = 1;
  bool callLog = true;  // whether the library logs its calls (tarvel-sim log on|off)
  std::vector<Reader> readers;
  std::vector<Fault> faults;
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
