#include "csp/provider.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "crypto/cert_crypto.h"
#include "crypto/rsa_crypto.h"
#include "store/key_rules.h"
#include "store/pin_hash.h"
#include "store/store.h"
#include "store/text.h"
#include "token/records.h"
#include "token/zs_api.h"

namespace simcsp {

const char kProviderName[] = "Morvane Cryptographic Service Provider 41307";
const wchar_t kProviderNameW[] = L"Morvane Cryptographic Service Provider 41307";

namespace {

using sim::Wipe;

constexpr DWORD kSha1Size = 20;
constexpr DWORD kProviderVersion = 0x0200;
constexpr DWORD kImplementation = CRYPT_IMPL_HARDWARE | CRYPT_IMPL_REMOVABLE;
// DigestInfo of SHA-1 before the hash value (PKCS#1 v1.5 signatures).
constexpr char kSha1DigestInfo[] = "\x30\x21\x30\x09\x06\x05\x2B\x0E\x03\x02\x1A\x05\x00\x04\x14";
constexpr size_t kSha1DigestInfoSize = sizeof(kSha1DigestInfo) - 1;

struct Context {
  bool verifyOnly = true;
  std::string containerAnsi;  // as the caller named it
  std::string container;      // UTF-8, as the store names it
  std::string reader;         // UTF-8
  uint64_t insertId = 0;
  std::string serialText;  // 16 uppercase hex digits: the key of the PIN cache
  bool pinVerified = false;
  bool silent = false;       // CRYPT_SILENT: no dialog
  size_t nextAlgorithm = 0;  // PP_ENUMALGS
};

struct Hash {
  HCRYPTPROV context = 0;
  BCRYPT_HASH_HANDLE handle = nullptr;  // null once finished
  std::string value;
  bool finished = false;
  DWORD pinRefusal = ERROR_SUCCESS;  // the dialog's refusal of this signing
  ~Hash() {
    if (handle != nullptr) BCryptDestroyHash(handle);
  }
};

struct UserKey {
  HCRYPTPROV context = 0;
  DWORD spec = 0;
  sim::RsaPublicKey publicKey;
};

// The algorithms PP_ENUMALGS lists.
struct Algorithm {
  ALG_ID id;
  DWORD bits;
  const char* name;
};
constexpr Algorithm kAlgorithms[] = {
    {CALG_SHA1, 160, "SHA-1"}, {CALG_RSA_SIGN, 1024, "RSA_SIGN"}, {CALG_RSA_KEYX, 1024, "RSA_KEYX"}};

// Handles are never reused, so a released handle stays invalid.
ULONG_PTR g_nextHandle = 0x43530000;
std::map<HCRYPTPROV, Context> g_contexts;
std::map<HCRYPTHASH, std::unique_ptr<Hash>> g_hashes;
std::map<HCRYPTKEY, UserKey> g_keys;
std::unique_ptr<sim::Store> g_store;

sim::Store& CspStore() {
  if (!g_store) g_store = std::make_unique<sim::Store>(sim::DefaultStoreDirectory());
  return *g_store;
}

ULONG_PTR NewHandle() { return g_nextHandle += 8; }

Context* FindContext(HCRYPTPROV handle) {
  auto found = g_contexts.find(handle);
  return found == g_contexts.end() ? nullptr : &found->second;
}

Hash* FindHash(HCRYPTPROV context, HCRYPTHASH handle) {
  auto found = g_hashes.find(handle);
  return found == g_hashes.end() || found->second->context != context ? nullptr : found->second.get();
}

UserKey* FindKey(HCRYPTPROV context, HCRYPTKEY handle) {
  auto found = g_keys.find(handle);
  return found == g_keys.end() || found->second.context != context ? nullptr : &found->second;
}

// The CryptoAPI convention for variable-length output: a null buffer asks
// the size; a buffer too small gets nothing, ERROR_MORE_DATA and the size.
DWORD WriteOutput(const void* bytes, size_t size, BYTE* data, DWORD* length) {
  if (length == nullptr) return ERROR_INVALID_PARAMETER;
  if (size > MAXDWORD) return NTE_FAIL;
  DWORD needed = static_cast<DWORD>(size);
  if (data == nullptr) {
    *length = needed;
    return ERROR_SUCCESS;
  }
  if (*length < needed) {
    *length = needed;
    return ERROR_MORE_DATA;
  }
  if (needed > 0 && bytes != nullptr) std::memcpy(data, bytes, needed);
  *length = needed;
  return ERROR_SUCCESS;
}

DWORD WriteNumber(DWORD value, BYTE* data, DWORD* length) { return WriteOutput(&value, sizeof(value), data, length); }

DWORD WriteText(const std::string& text, BYTE* data, DWORD* length) {
  return WriteOutput(text.c_str(), text.size() + 1, data, length);
}

// The context's key: still in its reader, the same insertion, present.
sim::Key* KeyOfContext(sim::StoreDocument& doc, const Context& context) {
  sim::Reader* reader = doc.FindReader(context.reader);
  if (reader == nullptr || !reader->key || reader->state != kReaderStatePresent ||
      reader->key->insertId != context.insertId)
    return nullptr;
  return &*reader->key;
}

// The pair of `spec` in the context's container, with its private key.
// ERROR_SUCCESS, or the status for the caller.
DWORD PairOfContext(sim::StoreDocument& doc, const Context& context, DWORD spec, sim::Key** key,
                    sim::KeyPair** pair) {
  *key = KeyOfContext(doc, context);
  if (*key == nullptr) return static_cast<DWORD>(SCARD_W_REMOVED_CARD);
  sim::Container* container = (*key)->FindContainer(context.container);
  if (container == nullptr) return static_cast<DWORD>(NTE_BAD_KEYSET);
  *pair = container->FindKeyPair(spec);
  if (*pair == nullptr || (*pair)->protectedKey.empty()) return static_cast<DWORD>(NTE_NO_KEY);
  return ERROR_SUCCESS;
}

DWORD PublicKeyOfPair(const sim::KeyPair& pair, sim::RsaPublicKey* key) {
  if (!pair.certificate.empty() && sim::PublicKeyOfCertificate(pair.certificate, key) == sim::RsaResult::kOk)
    return ERROR_SUCCESS;
  sim::ClearKey clear;
  if (!sim::UnprotectKey(pair.protectedKey, &clear.blob)) return static_cast<DWORD>(NTE_FAIL);
  return sim::PublicKeyOfBlob(clear.blob, key) == sim::RsaResult::kOk ? ERROR_SUCCESS
                                                                       : static_cast<DWORD>(NTE_BAD_KEY);
}

// Calls a PIN cache entry of the vendor library ("ZSReadCachedPin",
// "ZSWriteCachedPin") for the context's key, when that library is loaded in
// this process, with `pin` in the record (null: none). Called outside the
// store's lock: the library takes its own call lock, then the store's. The
// record's PIN afterwards in `read`, when given and the call succeeded.
bool CallPinCache(const char* entry, const Context& context, const std::string* pin, std::optional<std::string>* read) {
  HMODULE library = GetModuleHandleW(L"WUA41307.dll");
  if (library == nullptr) return false;
  auto call = reinterpret_cast<PFN_ZSCachedPin>(reinterpret_cast<void*>(GetProcAddress(library, entry)));
  std::optional<std::string> reader = sim::AnsiFromUtf8(context.reader);
  if (call == nullptr || !reader || reader->size() >= sizeof(CachedPinRecord::readerName) ||
      context.serialText.size() >= sizeof(CachedPinRecord::serialText) ||
      (pin != nullptr && pin->size() >= sizeof(CachedPinRecord::pin)))
    return false;
  CachedPinRecord record;
  SecureZeroMemory(&record, sizeof(record));
  std::memcpy(record.readerName, reader->data(), reader->size());
  std::memcpy(record.serialText, context.serialText.data(), context.serialText.size());
  if (pin != nullptr) std::memcpy(record.pin, pin->data(), pin->size());
  const bool done = call(&record, sizeof(record)) == 0;
  if (done && read != nullptr) {
    size_t length = strnlen(record.pin, sizeof(record.pin));
    if (length > 0 && length < sizeof(record.pin)) *read = std::string(record.pin, length);
  }
  SecureZeroMemory(&record, sizeof(record));
  return done;
}

// The user PIN in the vendor library's PIN cache for the context's key.
std::optional<std::string> CachedPin(const Context& context) {
  std::optional<std::string> pin;
  CallPinCache("ZSReadCachedPin", context, nullptr, &pin);
  return pin;
}

// What the PIN dialog shows of the context's key.
PinPrompt PromptFor(const Context& context, const sim::Key& key) {
  PinPrompt prompt;
  prompt.keyLabel = sim::WideFromUtf8(key.label);
  prompt.reader = sim::WideFromUtf8(context.reader);
  prompt.triesLeft = key.userPin.retriesLeft;
  return prompt;
}

// Presents `pin` to the key as the key checks any PIN. `changed` when the
// retry counter moved.
DWORD PresentPin(sim::Key& key, const std::optional<std::string>& pin, bool* changed) {
  if (key.userPin.retriesLeft <= 0) return static_cast<DWORD>(SCARD_W_CHV_BLOCKED);
  if (!pin) return static_cast<DWORD>(SCARD_W_CARD_NOT_AUTHENTICATED);
  switch (sim::TryPin(key.userPin, *pin, *changed)) {
    case sim::PinTry::kAccepted:
      return ERROR_SUCCESS;
    case sim::PinTry::kWrong:
      return static_cast<DWORD>(SCARD_W_WRONG_CHV);
    case sim::PinTry::kLocked:
      break;
  }
  return static_cast<DWORD>(SCARD_W_CHV_BLOCKED);
}

// CNG's SHA-1, opened when the DLL is loaded and closed when it is unloaded
// (advapi32 unloads a CSP with its last context). Not a guarded local
// static: the static runtime would make a lock for it that each unload leaves.
class Sha1Algorithm {
 public:
  Sha1Algorithm() {
    if (BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA1_ALGORITHM, nullptr, 0) < 0) handle_ = nullptr;
  }
  Sha1Algorithm(const Sha1Algorithm&) = delete;
  Sha1Algorithm& operator=(const Sha1Algorithm&) = delete;
  ~Sha1Algorithm() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

const Sha1Algorithm g_sha1;

BCRYPT_ALG_HANDLE Sha1Provider() { return g_sha1.get(); }

// The hash value, finishing the hash on first use.
DWORD FinishHash(Hash& hash) {
  if (hash.finished) return ERROR_SUCCESS;
  std::string value(kSha1Size, '\0');
  if (hash.handle == nullptr ||
      BCryptFinishHash(hash.handle, reinterpret_cast<PUCHAR>(value.data()), kSha1Size, 0) < 0)
    return static_cast<DWORD>(NTE_FAIL);
  BCryptDestroyHash(hash.handle);
  hash.handle = nullptr;
  hash.value = value;
  hash.finished = true;
  return ERROR_SUCCESS;
}

// What the signature covers: the DigestInfo, or the bare value with CRYPT_NOHASHOID.
std::string SignedBlock(const Hash& hash, DWORD flags) {
  if (flags & CRYPT_NOHASHOID) return hash.value;
  return std::string(kSha1DigestInfo, kSha1DigestInfoSize) + hash.value;
}

std::string Reversed(const std::string& bytes) { return std::string(bytes.rbegin(), bytes.rend()); }

void ForgetObjectsOf(HCRYPTPROV context) {
  for (auto at = g_hashes.begin(); at != g_hashes.end();)
    at = at->second->context == context ? g_hashes.erase(at) : std::next(at);
  for (auto at = g_keys.begin(); at != g_keys.end();)
    at = at->second.context == context ? g_keys.erase(at) : std::next(at);
}

}  // namespace

DWORD AcquireContext(HCRYPTPROV* handle, const char* container, DWORD flags) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  if (flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) return static_cast<DWORD>(NTE_BAD_FLAGS);
  const bool named = container != nullptr && container[0] != '\0';
  Context context;
  if (flags & CRYPT_VERIFYCONTEXT) {
    if (named) return static_cast<DWORD>(NTE_BAD_FLAGS);
  } else {
    // No default container: a context names the container it signs with.
    if (!named) return static_cast<DWORD>(NTE_BAD_KEYSET);
    size_t length = strnlen(container, sim::kMaxContainerName + 1);
    if (length > sim::kMaxContainerName) return static_cast<DWORD>(NTE_BAD_KEYSET);
    std::optional<std::string> name = sim::Utf8FromAnsi(std::string_view(container, length));
    if (!name) return static_cast<DWORD>(NTE_BAD_KEYSET);
    sim::StoreAccess access(CspStore());
    if (!access.ok()) return static_cast<DWORD>(NTE_FAIL);
    const sim::Reader* holder = nullptr;
    for (sim::Reader& reader : access.doc().readers)
      if (reader.key && reader.state == kReaderStatePresent && reader.key->FindContainer(*name) != nullptr) {
        holder = &reader;
        break;
      }
    if (holder == nullptr) return static_cast<DWORD>(NTE_BAD_KEYSET);
    context.verifyOnly = false;
    context.silent = (flags & CRYPT_SILENT) != 0;
    context.containerAnsi.assign(container, length);
    context.container = *name;
    context.reader = holder->name;
    context.insertId = holder->key->insertId;
    context.serialText = sim::HexUpper(holder->key->serial.data(), holder->key->serial.size());
  }
  HCRYPTPROV made = NewHandle();
  g_contexts.emplace(made, std::move(context));
  *handle = made;
  return ERROR_SUCCESS;
}

DWORD ReleaseContext(HCRYPTPROV handle, DWORD flags) {
  if (FindContext(handle) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  if (flags != 0) return static_cast<DWORD>(NTE_BAD_FLAGS);
  ForgetObjectsOf(handle);
  g_contexts.erase(handle);
  return ERROR_SUCCESS;
}

DWORD CheckContext(HCRYPTPROV handle) {
  return FindContext(handle) != nullptr ? ERROR_SUCCESS : static_cast<DWORD>(NTE_BAD_UID);
}

DWORD GetProviderParam(HCRYPTPROV handle, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
  Context* context = FindContext(handle);
  if (context == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  if (length == nullptr) return ERROR_INVALID_PARAMETER;
  if (param == PP_ENUMALGS) {
    if (flags & ~CRYPT_FIRST) return static_cast<DWORD>(NTE_BAD_FLAGS);
    size_t index = (flags & CRYPT_FIRST) ? 0 : context->nextAlgorithm;
    if (index >= sizeof(kAlgorithms) / sizeof(kAlgorithms[0])) return ERROR_NO_MORE_ITEMS;
    PROV_ENUMALGS record{};
    record.aiAlgid = kAlgorithms[index].id;
    record.dwBitLen = kAlgorithms[index].bits;
    record.dwNameLen = static_cast<DWORD>(std::strlen(kAlgorithms[index].name) + 1);
    std::memcpy(record.szName, kAlgorithms[index].name, record.dwNameLen);
    DWORD status = WriteOutput(&record, sizeof(record), data, length);
    if (status == ERROR_SUCCESS && data != nullptr) context->nextAlgorithm = index + 1;
    return status;
  }
  if (flags != 0) return static_cast<DWORD>(NTE_BAD_FLAGS);
  switch (param) {
    case PP_NAME:
      return WriteText(kProviderName, data, length);
    case PP_CONTAINER:
    case PP_UNIQUE_CONTAINER:
      if (context->verifyOnly) return static_cast<DWORD>(NTE_BAD_KEYSET);
      return WriteText(context->containerAnsi, data, length);
    case PP_PROVTYPE:
      return WriteNumber(PROV_RSA_FULL, data, length);
    case PP_IMPTYPE:
      return WriteNumber(kImplementation, data, length);
    case PP_VERSION:
      return WriteNumber(kProviderVersion, data, length);
    case PP_KEYSPEC:
      return WriteNumber(AT_KEYEXCHANGE | AT_SIGNATURE, data, length);
    default:
      return static_cast<DWORD>(NTE_BAD_TYPE);
  }
}

DWORD CreateHash(HCRYPTPROV context, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* handle) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  if (algorithm != CALG_SHA1) return static_cast<DWORD>(NTE_BAD_ALGID);
  if (key != 0) return static_cast<DWORD>(NTE_BAD_KEY);
  if (flags != 0) return static_cast<DWORD>(NTE_BAD_FLAGS);
  auto hash = std::make_unique<Hash>();
  hash->context = context;
  if (Sha1Provider() == nullptr || BCryptCreateHash(Sha1Provider(), &hash->handle, nullptr, 0, nullptr, 0, 0) < 0) {
    hash->handle = nullptr;
    return static_cast<DWORD>(NTE_FAIL);
  }
  HCRYPTHASH made = NewHandle();
  g_hashes.emplace(made, std::move(hash));
  *handle = made;
  return ERROR_SUCCESS;
}

DWORD HashData(HCRYPTPROV context, HCRYPTHASH handle, const BYTE* data, DWORD length, DWORD flags) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  Hash* hash = FindHash(context, handle);
  if (hash == nullptr) return static_cast<DWORD>(NTE_BAD_HASH);
  if (flags != 0) return static_cast<DWORD>(NTE_BAD_FLAGS);
  if (hash->finished) return static_cast<DWORD>(NTE_BAD_HASH_STATE);
  if (length == 0) return ERROR_SUCCESS;
  if (data == nullptr) return ERROR_INVALID_PARAMETER;
  if (BCryptHashData(hash->handle, const_cast<PUCHAR>(data), length, 0) < 0) return static_cast<DWORD>(NTE_FAIL);
  return ERROR_SUCCESS;
}

DWORD GetHashParam(HCRYPTPROV context, HCRYPTHASH handle, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  Hash* hash = FindHash(context, handle);
  if (hash == nullptr) return static_cast<DWORD>(NTE_BAD_HASH);
  if (flags != 0) return static_cast<DWORD>(NTE_BAD_FLAGS);
  if (length == nullptr) return ERROR_INVALID_PARAMETER;
  switch (param) {
    case HP_ALGID:
      return WriteNumber(CALG_SHA1, data, length);
    case HP_HASHSIZE:
      return WriteNumber(kSha1Size, data, length);
    case HP_HASHVAL: {
      if (data == nullptr || *length < kSha1Size) return WriteOutput(nullptr, kSha1Size, data, length);
      DWORD status = FinishHash(*hash);
      return status != ERROR_SUCCESS ? status : WriteOutput(hash->value.data(), kSha1Size, data, length);
    }
    default:
      return static_cast<DWORD>(NTE_BAD_TYPE);
  }
}

DWORD SetHashParam(HCRYPTPROV context, HCRYPTHASH handle, DWORD param, const BYTE* data, DWORD flags) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  Hash* hash = FindHash(context, handle);
  if (hash == nullptr) return static_cast<DWORD>(NTE_BAD_HASH);
  if (flags != 0) return static_cast<DWORD>(NTE_BAD_FLAGS);
  if (param != HP_HASHVAL) return static_cast<DWORD>(NTE_BAD_TYPE);
  if (data == nullptr) return ERROR_INVALID_PARAMETER;
  if (hash->handle != nullptr) {
    BCryptDestroyHash(hash->handle);
    hash->handle = nullptr;
  }
  hash->value.assign(reinterpret_cast<const char*>(data), kSha1Size);
  hash->finished = true;
  return ERROR_SUCCESS;
}

DWORD DestroyHash(HCRYPTPROV context, HCRYPTHASH handle) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  if (FindHash(context, handle) == nullptr) return static_cast<DWORD>(NTE_BAD_HASH);
  g_hashes.erase(handle);
  return ERROR_SUCCESS;
}

DWORD GetUserKey(HCRYPTPROV handle, DWORD keySpec, HCRYPTKEY* key) {
  Context* context = FindContext(handle);
  if (context == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  if (key == nullptr) return ERROR_INVALID_PARAMETER;
  if (context->verifyOnly || (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE))
    return static_cast<DWORD>(NTE_NO_KEY);
  UserKey made;
  made.context = handle;
  made.spec = keySpec;
  {
    sim::StoreAccess access(CspStore());
    if (!access.ok()) return static_cast<DWORD>(NTE_FAIL);
    sim::Key* onKey = nullptr;
    sim::KeyPair* pair = nullptr;
    DWORD status = PairOfContext(access.doc(), *context, keySpec, &onKey, &pair);
    if (status == ERROR_SUCCESS) status = PublicKeyOfPair(*pair, &made.publicKey);
    if (status != ERROR_SUCCESS) return status;
  }
  HCRYPTKEY handleMade = NewHandle();
  g_keys.emplace(handleMade, std::move(made));
  *key = handleMade;
  return ERROR_SUCCESS;
}

DWORD GetKeyParam(HCRYPTPROV context, HCRYPTKEY handle, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  UserKey* key = FindKey(context, handle);
  if (key == nullptr) return static_cast<DWORD>(NTE_BAD_KEY);
  if (flags != 0) return static_cast<DWORD>(NTE_BAD_FLAGS);
  if (length == nullptr) return ERROR_INVALID_PARAMETER;
  switch (param) {
    case KP_ALGID:
      return WriteNumber(key->spec == AT_KEYEXCHANGE ? CALG_RSA_KEYX : CALG_RSA_SIGN, data, length);
    case KP_KEYLEN:
    case KP_BLOCKLEN:
      return WriteNumber(static_cast<DWORD>(key->publicKey.modulus.size() * 8), data, length);
    default:
      return static_cast<DWORD>(NTE_BAD_TYPE);
  }
}

DWORD ExportPublicKey(HCRYPTPROV context, HCRYPTKEY handle, HCRYPTKEY exchangeKey, DWORD blobType, DWORD flags,
                      BYTE* data, DWORD* length) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  UserKey* key = FindKey(context, handle);
  if (key == nullptr || exchangeKey != 0) return static_cast<DWORD>(NTE_BAD_KEY);
  if (blobType != PUBLICKEYBLOB) return static_cast<DWORD>(NTE_BAD_TYPE);
  if (flags != 0) return static_cast<DWORD>(NTE_BAD_FLAGS);
  const sim::RsaPublicKey& rsa = key->publicKey;
  if (rsa.exponent.empty() || rsa.exponent.size() > 4) return static_cast<DWORD>(NTE_BAD_KEY);
  BLOBHEADER header{PUBLICKEYBLOB, CUR_BLOB_VERSION, 0,
                    static_cast<ALG_ID>(key->spec == AT_KEYEXCHANGE ? CALG_RSA_KEYX : CALG_RSA_SIGN)};
  DWORD exponent = 0;
  for (char byte : rsa.exponent) exponent = (exponent << 8) | static_cast<uint8_t>(byte);
  RSAPUBKEY pub{0x31415352 /* "RSA1" */, static_cast<DWORD>(rsa.modulus.size() * 8), exponent};
  std::string blob(reinterpret_cast<const char*>(&header), sizeof(header));
  blob.append(reinterpret_cast<const char*>(&pub), sizeof(pub));
  blob += Reversed(rsa.modulus);
  return WriteOutput(blob.data(), blob.size(), data, length);
}

DWORD DestroyKey(HCRYPTPROV context, HCRYPTKEY handle) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  if (FindKey(context, handle) == nullptr) return static_cast<DWORD>(NTE_BAD_KEY);
  g_keys.erase(handle);
  return ERROR_SUCCESS;
}

DWORD SignHash(HCRYPTPROV handle, HCRYPTHASH hashHandle, DWORD keySpec, DWORD flags, BYTE* signature,
               DWORD* length, const std::string* typedPin, PinAsk* ask) {
  Context* context = FindContext(handle);
  if (context == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  Hash* hash = FindHash(handle, hashHandle);
  if (hash == nullptr) return static_cast<DWORD>(NTE_BAD_HASH);
  if (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) return static_cast<DWORD>(NTE_BAD_ALGID);
  if (flags & ~CRYPT_NOHASHOID) return static_cast<DWORD>(NTE_BAD_FLAGS);
  if (length == nullptr) return ERROR_INVALID_PARAMETER;
  if (context->verifyOnly) return static_cast<DWORD>(NTE_BAD_KEYSET);

  const bool sizeOnly = signature == nullptr;
  std::optional<std::string> pin;
  if (!sizeOnly && !context->pinVerified) {
    if (hash->pinRefusal != ERROR_SUCCESS) return hash->pinRefusal;
    pin = typedPin != nullptr ? std::optional<std::string>(*typedPin) : CachedPin(*context);
  }
  struct PinWipe {
    std::optional<std::string>& pin;
    ~PinWipe() {
      if (pin) Wipe(*pin);
    }
  } pinWipe{pin};

  sim::StoreAccess access(CspStore());
  if (!access.ok()) return static_cast<DWORD>(NTE_FAIL);
  sim::Key* key = nullptr;
  sim::KeyPair* pair = nullptr;
  DWORD status = PairOfContext(access.doc(), *context, keySpec, &key, &pair);
  if (status != ERROR_SUCCESS) return status;
  sim::RsaPublicKey publicKey;
  status = PublicKeyOfPair(*pair, &publicKey);
  if (status != ERROR_SUCCESS) return status;
  const size_t size = publicKey.modulus.size();
  if (sizeOnly || *length < size) return WriteOutput(nullptr, size, signature, length);

  if (!context->pinVerified) {
    if (!pin && key->userPin.retriesLeft > 0) {
      if (context->silent) return static_cast<DWORD>(NTE_SILENT_CONTEXT);
      if (ask != nullptr) {
        ask->wanted = true;
        ask->prompt = PromptFor(*context, *key);
      }
    }
    bool changed = false;
    status = PresentPin(*key, pin, &changed);
    if (changed && access.Save() != sim::StoreResult::kOk) return static_cast<DWORD>(NTE_FAIL);
    if (status != ERROR_SUCCESS) {
      if (typedPin != nullptr) hash->pinRefusal = status;
      return status;
    }
    context->pinVerified = true;
  }
  status = FinishHash(*hash);
  if (status != ERROR_SUCCESS) return status;
  sim::ClearKey clear;
  if (!sim::UnprotectKey(pair->protectedKey, &clear.blob)) return static_cast<DWORD>(NTE_FAIL);
  std::string bigEndian;
  sim::RsaResult result = sim::SignWithRecovery(clear.blob, SignedBlock(*hash, flags), &bigEndian);
  if (result != sim::RsaResult::kOk) return static_cast<DWORD>(NTE_BAD_KEY);
  return WriteOutput(Reversed(bigEndian).data(), bigEndian.size(), signature, length);
}

DWORD RefuseSigning(HCRYPTPROV context, HCRYPTHASH hashHandle, DWORD status) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  Hash* hash = FindHash(context, hashHandle);
  if (hash == nullptr) return static_cast<DWORD>(NTE_BAD_HASH);
  hash->pinRefusal = status;
  return status;
}

void CacheTypedPin(HCRYPTPROV handle, const std::string& pin) {
  const Context* context = FindContext(handle);
  if (context != nullptr && !context->verifyOnly) CallPinCache("ZSWriteCachedPin", *context, &pin, nullptr);
}

DWORD VerifySignature(HCRYPTPROV context, HCRYPTHASH hashHandle, const BYTE* signature, DWORD length,
                      HCRYPTKEY keyHandle, DWORD flags) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  Hash* hash = FindHash(context, hashHandle);
  if (hash == nullptr) return static_cast<DWORD>(NTE_BAD_HASH);
  UserKey* key = FindKey(context, keyHandle);
  if (key == nullptr) return static_cast<DWORD>(NTE_BAD_KEY);
  if (flags & ~CRYPT_NOHASHOID) return static_cast<DWORD>(NTE_BAD_FLAGS);
  if (signature == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD status = FinishHash(*hash);
  if (status != ERROR_SUCCESS) return status;
  std::string bigEndian = Reversed(std::string(reinterpret_cast<const char*>(signature), length));
  std::string recovered;
  if (length != key->publicKey.modulus.size() ||
      sim::VerifyWithRecovery(key->publicKey, bigEndian, &recovered) != sim::RsaResult::kOk ||
      recovered != SignedBlock(*hash, flags))
    return static_cast<DWORD>(NTE_BAD_SIGNATURE);
  return ERROR_SUCCESS;
}

DWORD GenerateRandom(HCRYPTPROV context, DWORD length, BYTE* buffer) {
  if (FindContext(context) == nullptr) return static_cast<DWORD>(NTE_BAD_UID);
  if (length == 0) return ERROR_SUCCESS;
  if (buffer == nullptr) return ERROR_INVALID_PARAMETER;
  return BCryptGenRandom(nullptr, buffer, length, BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0 ? ERROR_SUCCESS
                                                                                       : static_cast<DWORD>(NTE_FAIL);
}

}  // namespace simcsp
