// Time per call of the simulated key's signature with recovery (ZSRSASign,
// ZSRSAVerify on 20 bytes, through the library with its call frame, DPAPI
// unwrapping and own modular exponentiation), beside CNG's PKCS#1 v1.5
// signature of a 20-byte SHA-1 digest with the same 1024-bit key in the same
// process (BCryptSignHash, BCryptVerifySignature), and the library's
// exponentiation alone. Rounds are interleaved; each figure is the median.
// Run by scripts/bench.sh (bench_rsa), which has imported the fixture
// ascii.p12 (its path the argument) as key spec 2 of container "bench" in
// "Reader 0", with the log off.
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "support/key_material.h"
#include "support/simulator.h"
#include "token/records.h"
#include "token/zs_api.h"
#include "crypto/rsa_crypto.h"

namespace {

constexpr int kRounds = 7;
constexpr int kCallsPerRound = 200;
constexpr char kUserPin[] = "12345678";  // tarvel-sim's default for a new key
constexpr wchar_t kPassword[] = L"fixture-p12";

template <typename Function>
Function Entry(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

int Fail(const char* what) {
  std::fprintf(stderr, "rsa_bench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: rsa_bench ascii.p12");
  HMODULE library = LoadLibraryW((simtest::BinDirectory() + L"\\..\\WUA41307.dll").c_str());
  if (library == nullptr) return Fail("bin\\WUA41307.dll not found");
  auto connect = Entry<PFN_ZSConnectDev>(library, "ZSConnectDev");
  auto verifyPin = Entry<PFN_ZSVerifyPin>(library, "ZSVerifyUserPin");
  auto sign = Entry<PFN_ZSRSAKeyOp>(library, "ZSRSASign");
  auto verify = Entry<PFN_ZSRSAKeyOp>(library, "ZSRSAVerify");
  if (connect == nullptr || verifyPin == nullptr || sign == nullptr || verify == nullptr)
    return Fail("bin\\WUA41307.dll lacks an entry point");
  ZHANDLE handle = nullptr;
  int32_t retries = 0;
  if (connect("Reader 0", &handle) != 0 || verifyPin(handle, kUserPin, &retries) != 0)
    return Fail("expected a key with the default user PIN in Reader 0");

  std::string path = argv[1];  // a Z: path of the build tree, ASCII
  const std::string p12 = simtest::ReadWholeFile(std::wstring(path.begin(), path.end()));
  std::string blob = simtest::FixtureKeyBlob(p12, kPassword);
  std::string cngBlob;
  BCRYPT_ALG_HANDLE rsa = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  if (sim::CngBlobOf(blob, &cngBlob) != sim::RsaResult::kOk ||
      BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0) < 0 ||
      BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, &key, reinterpret_cast<PUCHAR>(cngBlob.data()),
                          ULONG(cngBlob.size()), 0) < 0)
    return Fail("the fixture's key did not load into CNG");
  SecureZeroMemory(cngBlob.data(), cngBlob.size());

  std::string digest(20, '\x5A');  // a SHA-1 digest's size, signed as it is
  uint8_t signature[128], recovered[128], cngSignature[128];
  uint32_t length = sizeof(signature);
  if (sign(handle, "bench", 2, 0, reinterpret_cast<const uint8_t*>(digest.data()), 20, signature, &length) != 0)
    return Fail("ZSRSASign on container \"bench\", key spec 2 failed");
  BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA1_ALGORITHM};
  PUCHAR hash = reinterpret_cast<PUCHAR>(digest.data());
  ULONG written = 0;
  if (BCryptSignHash(key, &padding, hash, 20, cngSignature, 128, &written, BCRYPT_PAD_PKCS1) < 0)
    return Fail("CNG could not sign");
  std::string raw;

  std::vector<double> ourSign, ourVerify, cngSign, cngVerify, modexpSign;
  for (int round = 0; round < kRounds; ++round) {
    ourSign.push_back(MicrosecondsPerCall(kCallsPerRound, [&] {
      uint32_t size = sizeof(signature);
      sign(handle, "bench", 2, 0, hash, 20, signature, &size);
    }));
    cngSign.push_back(MicrosecondsPerCall(kCallsPerRound,
        [&] { BCryptSignHash(key, &padding, hash, 20, cngSignature, 128, &written, BCRYPT_PAD_PKCS1); }));
    modexpSign.push_back(MicrosecondsPerCall(kCallsPerRound, [&] { sim::SignWithRecovery(blob, digest, &raw); }));
    ourVerify.push_back(MicrosecondsPerCall(kCallsPerRound, [&] {
      uint32_t size = sizeof(recovered);
      verify(handle, "bench", 2, 0, signature, 128, recovered, &size);
    }));
    cngVerify.push_back(MicrosecondsPerCall(kCallsPerRound,
        [&] { BCryptVerifySignature(key, &padding, hash, 20, cngSignature, 128, BCRYPT_PAD_PKCS1); }));
  }
  SecureZeroMemory(blob.data(), blob.size());
  double sSign = Median(ourSign), cSign = Median(cngSign), mSign = Median(modexpSign);
  double sVerify = Median(ourVerify), cVerify = Median(cngVerify);
  std::printf("rsa1024.sign_sim_us          %9.1f  (ratio %.2f to CNG PKCS#1 sign, same key)\n", sSign, sSign / cSign);
  std::printf("rsa1024.sign_cng_us          %9.1f  (ratio 1.00, the reference)\n", cSign);
  std::printf("rsa1024.sign_modexp_only_us  %9.1f  (ratio %.2f to CNG: the exponentiation without the call frame)\n",
              mSign, mSign / cSign);
  std::printf("rsa1024.verify_sim_us        %9.1f  (ratio %.2f to CNG PKCS#1 verify, same key)\n", sVerify,
              sVerify / cVerify);
  std::printf("rsa1024.verify_cng_us        %9.1f  (ratio 1.00, the reference)\n", cVerify);
  BCryptDestroyKey(key);
  BCryptCloseAlgorithmProvider(rsa, 0);
  return 0;
}
