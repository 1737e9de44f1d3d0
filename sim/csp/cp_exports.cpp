// The CSP's entry points as advapi32 calls them: the 23 CP functions, each
// run under the provider's lock with every exception caught; FALSE with the
// last error set on failure. The functions of what the CSP does not do check
// the context and refuse with an NTE_BAD_* status.
#include <windows.h>

#include <wincrypt.h>

#include <mutex>
#include <new>

#include "csp/provider.h"
#include "store/library_lifetime.h"

namespace {

sim::LibraryLock g_providerLock;

template <class Body>
BOOL Run(Body&& body) noexcept {
  DWORD status = static_cast<DWORD>(NTE_FAIL);
  try {
    std::lock_guard<sim::LibraryLock> hold(g_providerLock);
    status = body();
  } catch (const std::bad_alloc&) {
    status = static_cast<DWORD>(NTE_NO_MEMORY);
  } catch (...) {
    status = static_cast<DWORD>(NTE_FAIL);
  }
  if (status == ERROR_SUCCESS) return TRUE;
  SetLastError(status);
  return FALSE;
}

// Refuses with `status` once the context is known to be one of ours.
BOOL Refuse(HCRYPTPROV context, HRESULT status) {
  return Run([&] {
    DWORD known = simcsp::CheckContext(context);
    return known != ERROR_SUCCESS ? known : static_cast<DWORD>(status);
  });
}

}  // namespace

// What the static runtime keeps goes back when advapi32 unloads the CSP.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) sim::LibraryAttached(module);
  if (reason == DLL_THREAD_DETACH) sim::LibraryThreadDetached();
  if (reason == DLL_PROCESS_DETACH) sim::LibraryDetaching(reserved != nullptr);
  return TRUE;
}

extern "C" {

BOOL WINAPI CPAcquireContext(HCRYPTPROV* phProv, LPCSTR szContainer, DWORD dwFlags, void* /*pVTable*/) {
  return Run([&] { return simcsp::AcquireContext(phProv, szContainer, dwFlags); });
}

BOOL WINAPI CPReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
  return Run([&] { return simcsp::ReleaseContext(hProv, dwFlags); });
}

BOOL WINAPI CPGetProvParam(HCRYPTPROV hProv, DWORD dwParam, BYTE* pbData, DWORD* pcbDataLen, DWORD dwFlags) {
  return Run([&] { return simcsp::GetProviderParam(hProv, dwParam, pbData, pcbDataLen, dwFlags); });
}

BOOL WINAPI CPSetProvParam(HCRYPTPROV hProv, DWORD, const BYTE*, DWORD) { return Refuse(hProv, NTE_BAD_TYPE); }

BOOL WINAPI CPGenKey(HCRYPTPROV hProv, ALG_ID, DWORD, HCRYPTKEY*) { return Refuse(hProv, NTE_BAD_ALGID); }

BOOL WINAPI CPDeriveKey(HCRYPTPROV hProv, ALG_ID, HCRYPTHASH, DWORD, HCRYPTKEY*) {
  return Refuse(hProv, NTE_BAD_ALGID);
}

BOOL WINAPI CPDestroyKey(HCRYPTPROV hProv, HCRYPTKEY hKey) {
  return Run([&] { return simcsp::DestroyKey(hProv, hKey); });
}

BOOL WINAPI CPGetKeyParam(HCRYPTPROV hProv, HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pcbDataLen,
                          DWORD dwFlags) {
  return Run([&] { return simcsp::GetKeyParam(hProv, hKey, dwParam, pbData, pcbDataLen, dwFlags); });
}

BOOL WINAPI CPSetKeyParam(HCRYPTPROV hProv, HCRYPTKEY, DWORD, const BYTE*, DWORD) {
  return Refuse(hProv, NTE_BAD_TYPE);
}

BOOL WINAPI CPExportKey(HCRYPTPROV hProv, HCRYPTKEY hKey, HCRYPTKEY hPubKey, DWORD dwBlobType, DWORD dwFlags,
                        BYTE* pbData, DWORD* pcbDataLen) {
  return Run(
      [&] { return simcsp::ExportPublicKey(hProv, hKey, hPubKey, dwBlobType, dwFlags, pbData, pcbDataLen); });
}

BOOL WINAPI CPImportKey(HCRYPTPROV hProv, const BYTE*, DWORD, HCRYPTKEY, DWORD, HCRYPTKEY*) {
  return Refuse(hProv, NTE_BAD_TYPE);
}

BOOL WINAPI CPGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey) {
  return Run([&] { return simcsp::GetUserKey(hProv, dwKeySpec, phUserKey); });
}

BOOL WINAPI CPEncrypt(HCRYPTPROV hProv, HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*, DWORD) {
  return Refuse(hProv, NTE_BAD_KEY);
}

BOOL WINAPI CPDecrypt(HCRYPTPROV hProv, HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*) {
  return Refuse(hProv, NTE_BAD_KEY);
}

BOOL WINAPI CPCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash) {
  return Run([&] { return simcsp::CreateHash(hProv, Algid, hKey, dwFlags, phHash); });
}

BOOL WINAPI CPHashData(HCRYPTPROV hProv, HCRYPTHASH hHash, const BYTE* pbData, DWORD cbDataLen, DWORD dwFlags) {
  return Run([&] { return simcsp::HashData(hProv, hHash, pbData, cbDataLen, dwFlags); });
}

BOOL WINAPI CPHashSessionKey(HCRYPTPROV hProv, HCRYPTHASH, HCRYPTKEY, DWORD) { return Refuse(hProv, NTE_BAD_KEY); }

BOOL WINAPI CPGetHashParam(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pcbDataLen,
                           DWORD dwFlags) {
  return Run([&] { return simcsp::GetHashParam(hProv, hHash, dwParam, pbData, pcbDataLen, dwFlags); });
}

BOOL WINAPI CPSetHashParam(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD dwParam, const BYTE* pbData, DWORD dwFlags) {
  return Run([&] { return simcsp::SetHashParam(hProv, hHash, dwParam, pbData, dwFlags); });
}

// With no PIN cached, the PIN dialog runs between two calls, outside the
// provider's lock: its message loop may let the caller's windows call the CSP.
BOOL WINAPI CPSignHash(HCRYPTPROV hProv, HCRYPTHASH hHash, DWORD dwKeySpec, LPCWSTR /*szDescription*/, DWORD dwFlags,
                       BYTE* pbSignature, DWORD* pcbSigLen) {
  simcsp::PinAsk ask;
  BOOL done = Run([&] { return simcsp::SignHash(hProv, hHash, dwKeySpec, dwFlags, pbSignature, pcbSigLen, nullptr, &ask); });
  if (!ask.wanted) return done;
  simcsp::TypedPin pin;
  DWORD asked = static_cast<DWORD>(NTE_FAIL);
  try {
    asked = simcsp::AskUserPin(ask.prompt, pin);
  } catch (...) {
  }
  return Run([&] {
    if (asked != ERROR_SUCCESS) return simcsp::RefuseSigning(hProv, hHash, asked);
    DWORD status = simcsp::SignHash(hProv, hHash, dwKeySpec, dwFlags, pbSignature, pcbSigLen, &pin.text, nullptr);
    if (status == ERROR_SUCCESS) simcsp::CacheTypedPin(hProv, pin.text);
    return status;
  });
}

BOOL WINAPI CPDestroyHash(HCRYPTPROV hProv, HCRYPTHASH hHash) {
  return Run([&] { return simcsp::DestroyHash(hProv, hHash); });
}

BOOL WINAPI CPVerifySignature(HCRYPTPROV hProv, HCRYPTHASH hHash, const BYTE* pbSignature, DWORD cbSigLen,
                              HCRYPTKEY hPubKey, LPCWSTR /*szDescription*/, DWORD dwFlags) {
  return Run([&] { return simcsp::VerifySignature(hProv, hHash, pbSignature, cbSigLen, hPubKey, dwFlags); });
}

BOOL WINAPI CPGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
  return Run([&] { return simcsp::GenerateRandom(hProv, dwLen, pbBuffer); });
}

}  // extern "C"
