// The simulated key's CSP, "Morvane Cryptographic Service Provider 41307"
// (PROV_RSA_FULL): contexts on the containers of the simulated keys, SHA-1
// hashes, and RSA signatures (PKCS#1 v1.5) with the containers' private keys.
//
// - A context names a container as it is named on the key (ANSI code page).
//   The first present key, in the store's reader order, that holds a
//   container of that name is the context's key; the context stays on that
//   key (that insertion) until released. CRYPT_VERIFYCONTEXT opens a context
//   on no container: hashes, random bytes and provider parameters only.
// - The user PIN: a signature needs the key's user PIN, as on the key. The
//   CSP takes it from the PIN cache of the vendor library when that library
//   is loaded in the same process (the PIN a page verified, or typed into the
//   PIN dialog), checks it against the key as the key checks any PIN (a wrong
//   PIN costs a try, the last try locks), and then holds the context as
//   verified. No cached PIN: SignHash asks its caller to show the CSP's PIN
//   dialog (csp_pin_dialog.h) and to sign again with the typed PIN, which is
//   then cached too; a CRYPT_SILENT context gives NTE_SILENT_CONTEXT instead.
//   A typed PIN that was wrong, or a cancelled dialog, refuses that hash from
//   then on, so one signing asks once and spends at most one try.
// - Signatures come least significant byte first, as CryptoAPI gives them.
// - What the CSP does not do (key generation, import, session keys,
//   encryption) fails with an NTE_BAD_* status. No call crashes on a bad
//   handle or a null pointer.
//
// Each CP function of cp_exports.cpp checks its arguments and calls one of
// these under the provider's lock; each gives ERROR_SUCCESS or the status to
// set as the last error.
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <cstdint>
#include <string>

#include "csp/csp_pin_dialog.h"

namespace simcsp {

extern const char kProviderName[];
extern const wchar_t kProviderNameW[];

DWORD AcquireContext(HCRYPTPROV* context, const char* container, DWORD flags);
DWORD ReleaseContext(HCRYPTPROV context, DWORD flags);
DWORD GetProviderParam(HCRYPTPROV context, DWORD param, BYTE* data, DWORD* length, DWORD flags);
DWORD CheckContext(HCRYPTPROV context);

DWORD CreateHash(HCRYPTPROV context, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
DWORD HashData(HCRYPTPROV context, HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
DWORD GetHashParam(HCRYPTPROV context, HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags);
DWORD SetHashParam(HCRYPTPROV context, HCRYPTHASH hash, DWORD param, const BYTE* data, DWORD flags);
DWORD DestroyHash(HCRYPTPROV context, HCRYPTHASH hash);

DWORD GetUserKey(HCRYPTPROV context, DWORD keySpec, HCRYPTKEY* key);
DWORD GetKeyParam(HCRYPTPROV context, HCRYPTKEY key, DWORD param, BYTE* data, DWORD* length, DWORD flags);
DWORD ExportPublicKey(HCRYPTPROV context, HCRYPTKEY key, HCRYPTKEY exchangeKey, DWORD blobType, DWORD flags,
                      BYTE* data, DWORD* length);
DWORD DestroyKey(HCRYPTPROV context, HCRYPTKEY key);

// typedPin: the PIN the dialog gave, or null to take the cached one. When the
// dialog is wanted, `ask` is set and filled (the status is then
// SCARD_W_CARD_NOT_AUTHENTICATED).
struct PinAsk {
  bool wanted = false;
  PinPrompt prompt;
};
DWORD SignHash(HCRYPTPROV context, HCRYPTHASH hash, DWORD keySpec, DWORD flags, BYTE* signature, DWORD* length,
               const std::string* typedPin, PinAsk* ask);
// The dialog was cancelled (or could not be shown): the hash signs no more.
DWORD RefuseSigning(HCRYPTPROV context, HCRYPTHASH hash, DWORD status);
// A typed PIN that signed goes into the vendor library's cache, when loaded.
void CacheTypedPin(HCRYPTPROV context, const std::string& pin);
DWORD VerifySignature(HCRYPTPROV context, HCRYPTHASH hash, const BYTE* signature, DWORD length, HCRYPTKEY key,
                      DWORD flags);

DWORD GenerateRandom(HCRYPTPROV context, DWORD length, BYTE* buffer);

}  // namespace simcsp
