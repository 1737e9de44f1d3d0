// Time per call of the simulated key's signature with recovery (ZSRSASign,
// ZSRSAVerify on 20 bytes, through the library with its call frame and own
// exponentiation), beside CNG's PKCS#1 v1.5 signature of a 20-byte SHA-1
// digest with the same key in the same process (BCryptSignHash,
// BCryptVerifySignature), for a 1024- and a 2048-bit key; and, beside the same
// CNG figure, the pieces: the exponentiation alone on a prepared key, and the
// DPAPI unwrapping of a key the library does once per session. Rounds are
// interleaved; each figure is the median.
// Run by scripts/bench.sh (bench_rsa), which has imported each fixture (path
// and container the arguments) as key spec 2 in "Reader 0", with the log off.
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "support/key_material.h"
#include "support/simulator.h"
#include "token/records.h"
#include "token/zs_api.h"
#include "crypto/cert_crypto.h"
#include "crypto/rsa_crypto.h"

namespace {

constexpr int kRounds = 7;
constexpr int kCallsPerRound = 200;
constexpr char kUserPin[] = "12345678";  // tarvel-sim's default for a new key
constexpr wchar_t kPassword[] = L"fixture-p12";
constexpr size_t kMaxBytes = 512;  // a 4096-bit key

template <typename Function>
Function Entry(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

int Fail(const char* what) {
  std::fprintf(stderr, "rsa_bench: %s\n", what);
  return 1;
}

struct Entries {
  PFN_ZSRSAKeyOp sign = nullptr, verify = nullptr;
};

// One key: the fixture `p12Path` imported into `container`.
int BenchKey(const Entries& zs, ZHANDLE handle, const char* p12Path, const char* container, BCRYPT_ALG_HANDLE rsa) {
  std::string path = p12Path;  // a Z: path of the build tree, ASCII
  const std::string p12 = simtest::ReadWholeFile(std::wstring(path.begin(), path.end()));
  std::string blob = simtest::FixtureKeyBlob(p12, kPassword);
  std::string cngBlob;
  BCRYPT_KEY_HANDLE key = nullptr;
  if (sim::CngBlobOf(blob, &cngBlob) != sim::RsaResult::kOk ||
      BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, &key, reinterpret_cast<PUCHAR>(cngBlob.data()),
                          ULONG(cngBlob.size()), 0) < 0)
    return Fail("the fixture's key did not load into CNG");
  SecureZeroMemory(cngBlob.data(), cngBlob.size());
  std::shared_ptr<const sim::RsaPrivateKey> prepared;
  if (sim::PrepareKey(blob, &prepared) != sim::RsaResult::kOk) return Fail("the fixture's key did not prepare");
  std::string wrapped;
  if (!sim::ProtectKey(blob, &wrapped)) return Fail("DPAPI did not wrap the key");

  std::string digest(20, '\x5A');  // a SHA-1 digest's size, signed as it is
  PUCHAR hash = reinterpret_cast<PUCHAR>(digest.data());
  uint8_t signature[kMaxBytes], recovered[kMaxBytes], cngSignature[kMaxBytes];
  uint32_t length = sizeof(signature);
  if (zs.sign(handle, container, 2, 0, hash, 20, signature, &length) != 0)
    return Fail("ZSRSASign on the container's key spec 2 failed");
  const ULONG k = length;
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA1_ALGORITHM};
  ULONG written = 0;
  if (BCryptSignHash(key, &padding, hash, 20, cngSignature, k, &written, BCRYPT_PAD_PKCS1) < 0 || written != k)
    return Fail("CNG could not sign");
  std::string raw, unwrapped;
  const int calls = k > 128 ? kCallsPerRound / 4 : kCallsPerRound;

  std::vector<double> ourSign, ourVerify, cngSign, cngVerify, exponentSign, unwrap;
  for (int round = 0; round < kRounds; ++round) {
    ourSign.push_back(MicrosecondsPerCall(calls, [&] {
      uint32_t size = sizeof(signature);
      zs.sign(handle, container, 2, 0, hash, 20, signature, &size);
    }));
    cngSign.push_back(MicrosecondsPerCall(calls,
        [&] { BCryptSignHash(key, &padding, hash, 20, cngSignature, k, &written, BCRYPT_PAD_PKCS1); }));
    exponentSign.push_back(MicrosecondsPerCall(calls, [&] { sim::SignWithRecovery(*prepared, digest, &raw); }));
    unwrap.push_back(MicrosecondsPerCall(calls / 4, [&] { sim::UnprotectKey(wrapped, &unwrapped); }));
    ourVerify.push_back(MicrosecondsPerCall(calls * 4, [&] {
      uint32_t size = sizeof(recovered);
      zs.verify(handle, container, 2, 0, signature, k, recovered, &size);
    }));
    cngVerify.push_back(MicrosecondsPerCall(calls * 4,
        [&] { BCryptVerifySignature(key, &padding, hash, 20, cngSignature, k, BCRYPT_PAD_PKCS1); }));
  }
  SecureZeroMemory(blob.data(), blob.size());
  SecureZeroMemory(unwrapped.data(), unwrapped.size());
  const unsigned bits = 8 * k;
  double sSign = Median(ourSign), cSign = Median(cngSign), eSign = Median(exponentSign), unwrapUs = Median(unwrap);
  double sVerify = Median(ourVerify), cVerify = Median(cngVerify);
  std::printf("rsa%u.sign_sim_us          %9.1f  (ratio %.2f to CNG PKCS#1 sign, same key; goal <= 1.5)\n", bits,
              sSign, sSign / cSign);
  std::printf("rsa%u.sign_cng_us          %9.1f  (ratio 1.00, the reference)\n", bits, cSign);
  std::printf("rsa%u.sign_exponent_only_us%9.1f  (ratio %.2f to CNG: the CRT on a prepared key, no call frame)\n", bits,
              eSign, eSign / cSign);
  std::printf("rsa%u.dpapi_unwrap_us      %9.1f  (ratio %.2f to CNG sign: once per session and key, not per call)\n",
              bits, unwrapUs, unwrapUs / cSign);
  std::printf("rsa%u.verify_sim_us        %9.1f  (ratio %.2f to CNG PKCS#1 verify, same key; goal <= 2)\n", bits,
              sVerify, sVerify / cVerify);
  std::printf("rsa%u.verify_cng_us        %9.1f  (ratio 1.00, the reference)\n", bits, cVerify);
  BCryptDestroyKey(key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1) return Fail("usage: rsa_bench P12 CONTAINER [P12 CONTAINER]..");
  HMODULE library = LoadLibraryW((simtest::BinDirectory() + L"\\..\\WUA41307.dll").c_str());
  if (library == nullptr) return Fail("bin\\WUA41307.dll not found");
  auto connect = Entry<PFN_ZSConnectDev>(library, "ZSConnectDev");
  auto verifyPin = Entry<PFN_ZSVerifyPin>(library, "ZSVerifyUserPin");
  Entries zs{Entry<PFN_ZSRSAKeyOp>(library, "ZSRSASign"), Entry<PFN_ZSRSAKeyOp>(library, "ZSRSAVerify")};
  if (connect == nullptr || verifyPin == nullptr || zs.sign == nullptr || zs.verify == nullptr)
    return Fail("bin\\WUA41307.dll lacks an entry point");
  ZHANDLE handle = nullptr;
  int32_t retries = 0;
  if (connect("Reader 0", &handle) != 0 || verifyPin(handle, kUserPin, &retries) != 0)
    return Fail("expected a key with the default user PIN in Reader 0");
  BCRYPT_ALG_HANDLE rsa = nullptr;
  if (BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0) < 0) return Fail("no CNG RSA provider");
  int status = 0;
  for (int i = 1; i + 1 < argc && status == 0; i += 2) status = BenchKey(zs, handle, argv[i], argv[i + 1], rsa);
  BCryptCloseAlgorithmProvider(rsa, 0);
  return status;
}
