// One step of the OpenSSL cross-check (openssl-check.sh): signs a text
// through the simulated key's CSP as the certificate-store operations do
// (CryptAcquireContext on the container by the CSP's name, a SHA-1 hash,
// CryptSignHash) and prints the signature as Base64 in the usual RSA byte
// order. The user PIN comes from the environment (TARVEL_CHECK_PIN) and goes
// into the vendor library's PIN cache, loaded from this program's folder,
// as a page's verified PIN would.
//   tarvel-csp-sign READER SERIAL CONTAINER KEYSPEC TEXT
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "token/records.h"
#include "token/zs_api.h"

namespace {

constexpr char kCsp[] = "Morvane Cryptographic Service Provider 41307";

bool CachePin(const char* reader, const char* serial) {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder = folder.substr(0, folder.find_last_of(L'\\'));
  HMODULE library = LoadLibraryW((folder + L"\\WUA41307.dll").c_str());
  if (library == nullptr) return false;
  auto write = reinterpret_cast<PFN_ZSCachedPin>(reinterpret_cast<void*>(GetProcAddress(library, "ZSWriteCachedPin")));
  char pin[sizeof(CachedPinRecord::pin)] = {};
  DWORD pinLength = GetEnvironmentVariableA("TARVEL_CHECK_PIN", pin, sizeof(pin));
  CachedPinRecord record{};
  bool fits = write != nullptr && pinLength > 0 && pinLength < sizeof(pin) &&
              std::strlen(reader) < sizeof(record.readerName) && std::strlen(serial) < sizeof(record.serialText);
  if (fits) {
    std::strcpy(record.readerName, reader);
    std::strcpy(record.serialText, serial);
    std::memcpy(record.pin, pin, pinLength);
  }
  bool cached = fits && write(&record, sizeof(record)) == 0;
  SecureZeroMemory(&record, sizeof(record));
  SecureZeroMemory(pin, sizeof(pin));
  return cached;  // the library stays loaded: the CSP reads its cache
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: tarvel-csp-sign READER SERIAL CONTAINER KEYSPEC TEXT\n");
    return 2;
  }
  if (!CachePin(argv[1], argv[2])) {
    std::fprintf(stderr, "the PIN cannot be cached\n");
    return 1;
  }
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  BYTE signature[1024];
  DWORD size = sizeof(signature);
  const DWORD spec = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10));
  if (!CryptAcquireContextA(&provider, argv[3], kCsp, PROV_RSA_FULL, 0) ||
      !CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) ||
      !CryptHashData(hash, reinterpret_cast<const BYTE*>(argv[5]), static_cast<DWORD>(std::strlen(argv[5])), 0) ||
      !CryptSignHashA(hash, spec, nullptr, 0, signature, &size)) {
    std::fprintf(stderr, "signing failed: 0x%08lX\n", GetLastError());
    return 1;
  }
  CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  for (DWORD i = 0; i < size / 2; ++i) std::swap(signature[i], signature[size - 1 - i]);
  char text[2048];
  DWORD textSize = sizeof(text);
  if (!CryptBinaryToStringA(signature, size, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text, &textSize)) return 1;
  std::printf("%s\n", text);
  return 0;
}
