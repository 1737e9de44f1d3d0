#include "crypto/rsa_crypto.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "store/text.h"
#include "crypto/rsa_numbers.h"

namespace sim {

namespace {

constexpr size_t kPkcs1Overhead = 11;  // 00 0x PS(at least 8) 00
constexpr uint32_t kCapiRsa2Magic = 0x32415352;  // "RSA2"

bool Succeeded(NTSTATUS status) { return status >= 0; }

std::string_view StripZeros(std::string_view number) {
  size_t first = number.find_first_not_of('\0');
  return first == std::string_view::npos ? std::string_view() : number.substr(first);
}

std::string Reversed(std::string_view bytes) { return std::string(bytes.rbegin(), bytes.rend()); }

// `number` right-aligned in `width` bytes; nothing when it does not fit.
std::optional<std::string> Padded(std::string_view number, size_t width) {
  number = StripZeros(number);
  if (number.size() > width) return std::nullopt;
  return std::string(width - number.size(), '\0') + std::string(number);
}

// The last few values made from public inputs (certificates, moduli), so that
// a repeated public operation skips their set-up. Public data only; shared by
// the threads of the process.
template <typename Value>
class RecentValues {
 public:
  std::shared_ptr<const Value> Find(std::string_view key) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Entry& entry : entries_)
      if (entry.value != nullptr && entry.key == key) return entry.value;
    return nullptr;
  }
  void Add(std::string_view key, std::shared_ptr<const Value> value) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_[next_] = {std::string(key), std::move(value)};
    next_ = (next_ + 1) % entries_.size();
  }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const Value> value;
  };
  std::mutex lock_;
  std::array<Entry, 8> entries_;
  size_t next_ = 0;
};

// The modulus of a public key ready for its exponentiation; nothing for an even one.
std::shared_ptr<const Modulus> PublicModulus(std::string_view modulus) {
  static RecentValues<Modulus> recent;
  std::shared_ptr<const Modulus> found = recent.Find(modulus);
  if (found != nullptr) return found;
  std::optional<Modulus> made = Modulus::Of(modulus);
  if (!made) return nullptr;
  found = std::make_shared<const Modulus>(std::move(*made));
  recent.Add(modulus, found);
  return found;
}

// ---- CryptoAPI private key blobs ----

// The numbers of a PRIVATEKEYBLOB, big-endian; wiped when they go.
struct PrivateKey {
  uint32_t bits = 0;
  std::string e, n, p, q, dp, dq, qinv, d;
  ~PrivateKey() {
    for (std::string* part : {&e, &n, &p, &q, &dp, &dq, &qinv, &d}) Wipe(*part);
  }
};

bool ParseBlob(std::string_view blob, PrivateKey* key) {
  constexpr size_t kHeader = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  if (blob.size() < kHeader) return false;
  BLOBHEADER header;
  RSAPUBKEY rsa;
  std::memcpy(&header, blob.data(), sizeof(header));
  std::memcpy(&rsa, blob.data() + sizeof(header), sizeof(rsa));
  if (header.bType != PRIVATEKEYBLOB || rsa.magic != kCapiRsa2Magic || rsa.bitlen == 0 || rsa.bitlen % 16 != 0)
    return false;
  const size_t k = rsa.bitlen / 8, h = rsa.bitlen / 16;
  if (blob.size() != kHeader + 2 * k + 5 * h) return false;
  key->bits = rsa.bitlen;
  uint32_t e = rsa.pubexp;
  std::string exponent;
  for (int shift = 24; shift >= 0; shift -= 8) exponent.push_back(char(e >> shift));
  key->e = std::string(StripZeros(exponent));
  size_t at = kHeader;
  auto next = [&](size_t size) {
    std::string part = Reversed(blob.substr(at, size));
    at += size;
    return part;
  };
  key->n = next(k);
  key->p = next(h);
  key->q = next(h);
  key->dp = next(h);
  key->dq = next(h);
  key->qinv = next(h);
  key->d = next(k);
  return !key->e.empty() && !StripZeros(key->n).empty();
}

// ---- CNG ----

BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) return nullptr;
  return handle;
}

// Opened once, kept for the life of the process.
BCRYPT_ALG_HANDLE RsaProvider() {
  static BCRYPT_ALG_HANDLE rsa = Provider(BCRYPT_RSA_ALGORITHM);
  return rsa;
}

class CngKey {
 public:
  CngKey() = default;
  CngKey(const CngKey&) = delete;
  CngKey& operator=(const CngKey&) = delete;
  ~CngKey() {
    if (handle != nullptr) BCryptDestroyKey(handle);
  }
  BCRYPT_KEY_HANDLE handle = nullptr;
};

bool ImportCngKey(const wchar_t* type, std::string_view blob, CngKey* key) {
  return RsaProvider() != nullptr &&
         Succeeded(BCryptImportKeyPair(RsaProvider(), nullptr, type, &key->handle,
                                       reinterpret_cast<PUCHAR>(const_cast<char*>(blob.data())), ULONG(blob.size()),
                                       0));
}

std::string CngHeader(ULONG magic, ULONG bits, size_t e, size_t n, size_t p, size_t q) {
  BCRYPT_RSAKEY_BLOB header{magic, bits, ULONG(e), ULONG(n), ULONG(p), ULONG(q)};
  return std::string(reinterpret_cast<const char*>(&header), sizeof(header));
}

bool ImportPublic(const RsaPublicKey& key, CngKey* cng) {
  std::string blob = CngHeader(BCRYPT_RSAPUBLIC_MAGIC, ULONG(key.modulus.size() * 8), key.exponent.size(),
                               key.modulus.size(), 0, 0) +
                     key.exponent + key.modulus;
  return ImportCngKey(BCRYPT_RSAPUBLIC_BLOB, blob, cng);
}

// A CNG full private blob in the CryptoAPI form (little-endian, fixed widths).
bool BlobFromCng(std::string_view cng, uint32_t spec, std::string* blob) {
  BCRYPT_RSAKEY_BLOB header;
  if (cng.size() < sizeof(header)) return false;
  std::memcpy(&header, cng.data(), sizeof(header));
  const size_t k = header.BitLength / 8, h = header.BitLength / 16;
  const size_t p1 = header.cbPrime1, p2 = header.cbPrime2;
  size_t at = sizeof(header);
  if (header.BitLength % 16 != 0 || header.cbPublicExp > 4 ||
      cng.size() < at + header.cbPublicExp + 2 * header.cbModulus + 3 * p1 + 2 * p2)
    return false;
  auto take = [&](size_t size) {
    std::string_view part = cng.substr(at, size);
    at += size;
    return part;
  };
  uint32_t e = 0;
  for (char c : take(header.cbPublicExp)) e = (e << 8) | uint8_t(c);
  BLOBHEADER capi{PRIVATEKEYBLOB, CUR_BLOB_VERSION, 0, ALG_ID(spec == AT_KEYEXCHANGE ? CALG_RSA_KEYX : CALG_RSA_SIGN)};
  RSAPUBKEY rsa{kCapiRsa2Magic, header.BitLength, e};
  std::string out(reinterpret_cast<const char*>(&capi), sizeof(capi));
  out.reserve(sizeof(capi) + sizeof(rsa) + 2 * k + 5 * h);
  out.append(reinterpret_cast<const char*>(&rsa), sizeof(rsa));
  const size_t widths[] = {k, h, h, h, h, h, k};
  const size_t sizes[] = {header.cbModulus, p1, p2, p1, p2, p1, header.cbModulus};
  bool fits = true;
  for (size_t i = 0; i < 7; ++i) {
    std::optional<std::string> part = Padded(take(sizes[i]), widths[i]);
    if (!part) {
      fits = false;
      continue;
    }
    std::reverse(part->begin(), part->end());
    out.append(*part);
    Wipe(*part);
  }
  if (fits) *blob = out;
  Wipe(out);
  return fits;
}

// 00 01 FF.. 00 data in k bytes.
std::string Type1Padded(std::string_view data, size_t k) {
  std::string block(k, '\xFF');
  block[0] = '\0';
  block[1] = '\x01';
  block[k - data.size() - 1] = '\0';
  std::memcpy(&block[k - data.size()], data.data(), data.size());
  return block;
}

// The data of a type 1 block, or nothing when the padding is wrong.
std::optional<std::string> Type1Data(std::string_view block) {
  if (block.size() < kPkcs1Overhead || block[0] != '\0' || block[1] != '\x01') return std::nullopt;
  size_t at = 2;
  while (at < block.size() && block[at] == '\xFF') ++at;
  if (at < 2 + 8 || at == block.size() || block[at] != '\0') return std::nullopt;
  return std::string(block.substr(at + 1));
}

// Input of the decrypting operations as k bytes; shorter input is a smaller number.
RsaResult AsBlock(std::string_view input, size_t k, std::string* block) {
  if (StripZeros(input).size() > k) return RsaResult::kTooLong;
  *block = *Padded(input, k);
  return RsaResult::kOk;
}

// ---- DER ----

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;

// The element of `tag` at the start of `der`: definite length in its
// shortest form, wholly inside `der`.
bool ReadElement(std::string_view der, uint8_t tag, std::string_view* content, size_t* size) {
  if (der.size() < 2 || uint8_t(der[0]) != tag) return false;
  size_t header = 2, length = uint8_t(der[1]);
  if (length & 0x80) {
    size_t count = length & 0x7F;
    if (count == 0 || count > 4 || der.size() < 2 + count || der[2] == '\0') return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | uint8_t(der[2 + i]);
    if (length < 0x80) return false;
    header += count;
  }
  if (length > der.size() - header) return false;
  *content = der.substr(header, length);
  *size = header + length;
  return true;
}

// A positive INTEGER in its minimal form, without its sign byte.
bool ReadPositive(std::string_view der, std::string* number, size_t* size) {
  std::string_view content;
  if (!ReadElement(der, kInteger, &content, size) || content.empty() || (uint8_t(content[0]) & 0x80)) return false;
  if (content.size() > 1 && content[0] == '\0' && !(uint8_t(content[1]) & 0x80)) return false;
  *number = std::string(StripZeros(content));
  return !number->empty();
}

std::string DerLength(size_t length) {
  if (length < 0x80) return std::string(1, char(length));
  std::string bytes;
  for (; length > 0; length >>= 8) bytes.insert(bytes.begin(), char(length));
  return char(0x80 | bytes.size()) + bytes;
}

std::string DerInteger(std::string_view number) {
  std::string content(StripZeros(number));
  if (content.empty() || (uint8_t(content[0]) & 0x80)) content.insert(content.begin(), '\0');
  return char(kInteger) + DerLength(content.size()) + content;
}

struct DigestAlgorithm {
  uint32_t id;
  const wchar_t* name;
};
constexpr DigestAlgorithm kDigests[] = {
    {CALG_MD5, BCRYPT_MD5_ALGORITHM},       {CALG_SHA1, BCRYPT_SHA1_ALGORITHM},
    {CALG_SHA_256, BCRYPT_SHA256_ALGORITHM}, {CALG_SHA_384, BCRYPT_SHA384_ALGORITHM},
    {CALG_SHA_512, BCRYPT_SHA512_ALGORITHM},
};
constexpr size_t kDigestCount = sizeof(kDigests) / sizeof(kDigests[0]);

// The provider of a known digest, opened once; nothing for an unknown one.
std::optional<BCRYPT_ALG_HANDLE> DigestProvider(uint32_t algorithm) {
  static const std::vector<BCRYPT_ALG_HANDLE> providers = [] {
    std::vector<BCRYPT_ALG_HANDLE> opened;
    for (const DigestAlgorithm& digest : kDigests) opened.push_back(Provider(digest.name));
    return opened;
  }();
  for (size_t i = 0; i < kDigestCount; ++i)
    if (kDigests[i].id == algorithm) return providers[i];
  return std::nullopt;
}

// The CNG full private blob of `key`, built in place so that no copy of it is left behind.
std::string CngBlobOfKey(const PrivateKey& key) {
  const size_t h = key.p.size();
  std::string blob = CngHeader(BCRYPT_RSAFULLPRIVATE_MAGIC, key.bits, key.e.size(), key.n.size(), h, h);
  blob.reserve(blob.size() + key.e.size() + 2 * key.n.size() + 5 * h);
  for (const std::string* part : {&key.e, &key.n, &key.p, &key.q, &key.dp, &key.dq, &key.qinv, &key.d})
    blob.append(*part);
  return blob;
}

// A number as limbs of the modulus when it is below it.
std::optional<Limbs> BelowModulus(const Modulus& n, std::string_view bigEndian) {
  bigEndian = StripZeros(bigEndian);
  if (bigEndian.size() > n.bytes()) return std::nullopt;
  Limbs x = LimbsOf(bigEndian, n.limbs());
  if (!Below(x, n.value())) return std::nullopt;
  return x;
}

// The data of a type 2 block (00 02, at least 8 nonzero bytes, 00), or nothing.
std::optional<std::string> Type2Data(std::string_view block) {
  if (block.size() < kPkcs1Overhead || block[0] != '\0' || block[1] != '\x02') return std::nullopt;
  size_t separator = block.find('\0', 2);
  if (separator == std::string_view::npos || separator < 2 + 8) return std::nullopt;
  return std::string(block.substr(separator + 1));
}

}  // namespace

// A private key ready for its operations: the blob's numbers, the modulus,
// and the factors with q⁻¹ mod p for the CRT when they allow it.
struct RsaPrivateKey {
  PrivateKey parts;
  std::optional<Modulus> n, p, q;
  Limbs qValue, qInverse;
  ~RsaPrivateKey() {
    WipeLimbs(qValue);
    WipeLimbs(qInverse);
  }
};

namespace {

// m = c^d mod n from m1 = c^dp mod p, m2 = c^dq mod q: m = m2 + q·(q⁻¹·(m1 - m2) mod p).
Limbs CrtPower(const RsaPrivateKey& key, const Limbs& c) {
  const Modulus &p = *key.p, &q = *key.q;
  Limbs cp = p.Reduce(c), cq = q.Reduce(c);
  Limbs m1 = p.Power(cp, key.parts.dp), m2 = q.Power(cq, key.parts.dq);
  Limbs m2p = p.Reduce(m2);
  Limbs difference = p.SubtractMod(m1, m2p);
  Limbs h = p.MultiplyMod(difference, key.qInverse);
  Limbs m = Product(key.qValue, h);
  AddInPlace(m, m2);
  m.resize(key.n->limbs());  // below n: the limbs beyond are zero
  for (Limbs* secret : {&cp, &cq, &m1, &m2, &m2p, &difference, &h}) WipeLimbs(*secret);
  return m;
}

// c^d mod n as k bytes, for c below n: through the CRT, checked by raising the
// result back to e (the plain exponent when the factors do not give c back);
// nothing when neither does.
std::optional<std::string> PrivateOperation(const RsaPrivateKey& key, const Limbs& c) {
  const Modulus& n = *key.n;
  auto opens = [&](const Limbs& m) { return n.PublicPower(m, key.parts.e) == c; };
  Limbs m;
  if (key.p) m = CrtPower(key, c);
  if (!key.p || !opens(m)) {
    WipeLimbs(m);
    m = n.Power(c, key.parts.d);
    if (!opens(m)) {
      WipeLimbs(m);
      return std::nullopt;
    }
  }
  std::string bytes = BytesOf(m, n.bytes());
  WipeLimbs(m);
  return bytes;
}

}  // namespace

std::optional<std::string> ModExp(std::string_view base, std::string_view exponent, std::string_view modulus) {
  std::optional<Modulus> n = Modulus::Of(modulus);
  std::optional<Limbs> a = n ? BelowModulus(*n, base) : std::nullopt;
  if (!a) return std::nullopt;
  return BytesOf(n->Power(*a, exponent), n->bytes());
}

RsaResult PrepareKey(std::string_view privateKeyBlob, std::shared_ptr<const RsaPrivateKey>* prepared) {
  auto key = std::make_shared<RsaPrivateKey>();
  if (!ParseBlob(privateKeyBlob, &key->parts)) return RsaResult::kBadKey;
  key->n = Modulus::Of(key->parts.n);
  if (!key->n) return RsaResult::kBadKey;
  key->p = Modulus::Of(key->parts.p);
  key->q = Modulus::Of(key->parts.q);
  // The CRT's reductions need each factor below the other's R, and q⁻¹ of at most p's limbs.
  bool crt = key->p && key->q && BitLength(key->q->value()) <= 64 * key->p->limbs() &&
             BitLength(key->p->value()) <= 64 * key->q->limbs() &&
             StripZeros(key->parts.qinv).size() <= 8 * key->p->limbs();
  if (crt) {
    key->qValue = key->q->value();
    Limbs inverse = LimbsOf(key->parts.qinv, 2 * key->p->limbs());
    key->qInverse = key->p->Reduce(inverse);
    WipeLimbs(inverse);
  } else {
    key->p.reset();
    key->q.reset();
  }
  *prepared = std::move(key);
  return RsaResult::kOk;
}

RsaResult GenerateKeyBlob(uint32_t bits, uint32_t spec, std::string* privateKeyBlob) {
  CngKey key;
  if (RsaProvider() == nullptr || !Succeeded(BCryptGenerateKeyPair(RsaProvider(), &key.handle, bits, 0)) ||
      !Succeeded(BCryptFinalizeKeyPair(key.handle, 0)))
    return RsaResult::kSystemError;
  ULONG size = 0;
  if (!Succeeded(BCryptExportKey(key.handle, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, 0, &size, 0)))
    return RsaResult::kSystemError;
  std::string cng(size, '\0');
  RsaResult result = RsaResult::kSystemError;
  if (Succeeded(BCryptExportKey(key.handle, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, reinterpret_cast<PUCHAR>(cng.data()),
                                size, &size, 0)) &&
      BlobFromCng(std::string_view(cng).substr(0, size), spec, privateKeyBlob))
    result = RsaResult::kOk;
  Wipe(cng);
  return result;
}

RsaResult CngBlobOf(std::string_view privateKeyBlob, std::string* cngBlob) {
  PrivateKey key;
  if (!ParseBlob(privateKeyBlob, &key)) return RsaResult::kBadKey;
  *cngBlob = CngBlobOfKey(key);
  return RsaResult::kOk;
}

RsaResult PublicKeyOfBlob(std::string_view privateKeyBlob, RsaPublicKey* key) {
  PrivateKey parts;
  if (!ParseBlob(privateKeyBlob, &parts)) return RsaResult::kBadKey;
  *key = {std::string(StripZeros(parts.n)), parts.e};
  return RsaResult::kOk;
}

RsaResult PublicKeyOfCertificate(std::string_view der, RsaPublicKey* key) {
  static RecentValues<RsaPublicKey> recent;  // crypt32's parse costs more than a 1024-bit verification
  if (std::shared_ptr<const RsaPublicKey> known = recent.Find(der)) {
    *key = *known;
    return RsaResult::kOk;
  }
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                     DWORD(der.size()));
  if (cert == nullptr) return RsaResult::kBadKey;
  const CERT_PUBLIC_KEY_INFO& info = cert->pCertInfo->SubjectPublicKeyInfo;
  RsaResult result = RsaResult::kBadKey;
  size_t consumed = 0;
  if (info.Algorithm.pszObjId != nullptr && std::strcmp(info.Algorithm.pszObjId, szOID_RSA_RSA) == 0) {
    std::string_view bits(reinterpret_cast<const char*>(info.PublicKey.pbData), info.PublicKey.cbData);
    result = DecodeRsaPublicKey(bits, key, &consumed);
  }
  CertFreeCertificateContext(cert);
  if (result == RsaResult::kOk) recent.Add(der, std::make_shared<const RsaPublicKey>(*key));
  return result;
}

std::string EncodeRsaPublicKey(const RsaPublicKey& key) {
  std::string content = DerInteger(key.modulus) + DerInteger(key.exponent);
  return char(kSequence) + DerLength(content.size()) + content;
}

RsaResult DecodeRsaPublicKey(std::string_view der, RsaPublicKey* key, size_t* consumed) {
  std::string_view content;
  size_t total = 0, modulusSize = 0, exponentSize = 0;
  RsaPublicKey decoded;
  if (!ReadElement(der, kSequence, &content, &total) || !ReadPositive(content, &decoded.modulus, &modulusSize) ||
      !ReadPositive(content.substr(modulusSize), &decoded.exponent, &exponentSize) ||
      modulusSize + exponentSize != content.size())
    return RsaResult::kBadKey;
  *key = std::move(decoded);
  *consumed = total;
  return RsaResult::kOk;
}

RsaResult EncryptPkcs1(const RsaPublicKey& key, std::string_view data, std::string* cipher) {
  const size_t k = key.modulus.size();
  if (k < kPkcs1Overhead || data.size() > k - kPkcs1Overhead) return RsaResult::kTooLong;
  CngKey cng;
  if (!ImportPublic(key, &cng)) return RsaResult::kBadKey;
  std::string out(k, '\0');
  ULONG written = 0;
  if (!Succeeded(BCryptEncrypt(cng.handle, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), ULONG(data.size()),
                               nullptr, nullptr, 0, reinterpret_cast<PUCHAR>(out.data()), ULONG(k), &written,
                               BCRYPT_PAD_PKCS1)))
    return RsaResult::kSystemError;
  *cipher = *Padded(std::string_view(out).substr(0, written), k);
  return RsaResult::kOk;
}

RsaResult DecryptPkcs1(const RsaPrivateKey& key, std::string_view cipher, std::string* data) {
  const size_t k = key.n->bytes();
  std::string block;
  RsaResult result = AsBlock(cipher, k, &block);
  if (result != RsaResult::kOk) return result;
  std::optional<Limbs> c = BelowModulus(*key.n, block);
  if (!c) return RsaResult::kBadPadding;
  std::optional<std::string> opened = PrivateOperation(key, *c);
  if (!opened) return RsaResult::kBadKey;
  std::optional<std::string> plain = Type2Data(*opened);
  Wipe(*opened);
  if (!plain) return RsaResult::kBadPadding;
  *data = std::move(*plain);
  return RsaResult::kOk;
}

RsaResult DecryptPkcs1(std::string_view privateKeyBlob, std::string_view cipher, std::string* data) {
  std::shared_ptr<const RsaPrivateKey> key;
  RsaResult result = PrepareKey(privateKeyBlob, &key);
  return result != RsaResult::kOk ? result : DecryptPkcs1(*key, cipher, data);
}

RsaResult SignWithRecovery(const RsaPrivateKey& key, std::string_view data, std::string* signature) {
  const size_t k = key.n->bytes();
  if (k < kPkcs1Overhead || data.size() > k - kPkcs1Overhead) return RsaResult::kTooLong;
  std::string block = Type1Padded(data, k);
  std::optional<std::string> result = PrivateOperation(key, LimbsOf(block, key.n->limbs()));
  if (!result) return RsaResult::kBadKey;
  *signature = std::move(*result);
  return RsaResult::kOk;
}

RsaResult SignWithRecovery(std::string_view privateKeyBlob, std::string_view data, std::string* signature) {
  std::shared_ptr<const RsaPrivateKey> key;
  RsaResult result = PrepareKey(privateKeyBlob, &key);
  return result != RsaResult::kOk ? result : SignWithRecovery(*key, data, signature);
}

RsaResult VerifyWithRecovery(const RsaPublicKey& key, std::string_view signature, std::string* data) {
  const size_t k = key.modulus.size();
  std::string block;
  RsaResult result = AsBlock(signature, k, &block);
  if (result != RsaResult::kOk) return result;
  std::shared_ptr<const Modulus> n = PublicModulus(key.modulus);
  if (n == nullptr || n->bytes() != k) return RsaResult::kBadKey;
  std::optional<Limbs> s = BelowModulus(*n, block);
  if (!s) return RsaResult::kBadPadding;
  std::optional<std::string> recovered = Type1Data(BytesOf(n->PublicPower(*s, key.exponent), k));
  if (!recovered) return RsaResult::kBadPadding;
  *data = std::move(*recovered);
  return RsaResult::kOk;
}

RsaResult Digest(uint32_t algorithm, std::string_view data, std::string* digest) {
  std::optional<BCRYPT_ALG_HANDLE> known = DigestProvider(algorithm);
  if (!known) return RsaResult::kUnknownAlgorithm;
  BCRYPT_ALG_HANDLE provider = *known;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ULONG size = 0, unused = 0;
  if (provider == nullptr ||
      !Succeeded(BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof(size), &unused,
                                   0)) ||
      !Succeeded(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
    return RsaResult::kSystemError;
  std::string out(size, '\0');
  bool done = data.empty() || Succeeded(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                                       ULONG(data.size()), 0));
  done = done && Succeeded(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), size, 0));
  BCryptDestroyHash(hash);
  if (!done) return RsaResult::kSystemError;
  *digest = std::move(out);
  return RsaResult::kOk;
}

}  // namespace sim
