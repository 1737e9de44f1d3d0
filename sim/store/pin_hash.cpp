#include "store/pin_hash.h"

#include <windows.h>
#include <bcrypt.h>

#include <optional>
#include <string>

#include "store/text.h"

namespace sim {

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::optional<std::string> Sha256(std::string_view salt, std::string_view pin) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    return std::nullopt;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::string digest(kHashBytes, '\0');
  bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data())),
                                          static_cast<ULONG>(salt.size()), 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(pin.data())),
                                          static_cast<ULONG>(pin.size()), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), kHashBytes, 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return std::nullopt;
  return digest;
}

}  // namespace

bool SetPin(PinState* state, std::string_view pin) {
  std::string salt(kSaltBytes, '\0');
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(salt.data()), kSaltBytes,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return false;
  std::optional<std::string> digest = Sha256(salt, pin);
  if (!digest) return false;
  state->saltHex = HexUpper(salt);
  state->hashHex = HexUpper(*digest);
  state->retriesLeft = state->retryLimit;
  return true;
}

bool PinMatches(const PinState& state, std::string_view pin) {
  std::optional<std::string> salt = BytesFromHex(state.saltHex);
  std::optional<std::string> expected = BytesFromHex(state.hashHex);
  if (!salt || !expected || expected->size() != kHashBytes) return false;
  std::optional<std::string> digest = Sha256(*salt, pin);
  if (!digest) return false;
  unsigned char difference = 0;  // compare every byte, whatever the first mismatch
  for (size_t i = 0; i < kHashBytes; ++i) difference |= static_cast<unsigned char>((*digest)[i] ^ (*expected)[i]);
  return difference == 0;
}

PinTry TryPin(PinState& state, std::string_view pin, bool& changed) {
  if (state.retriesLeft <= 0) return PinTry::kLocked;
  if (PinMatches(state, pin)) {
    if (state.retriesLeft != state.retryLimit) {
      state.retriesLeft = state.retryLimit;
      changed = true;
    }
    return PinTry::kAccepted;
  }
  --state.retriesLeft;
  changed = true;
  return state.retriesLeft == 0 ? PinTry::kLocked : PinTry::kWrong;
}

}  // namespace sim
