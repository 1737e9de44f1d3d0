// PINs as the simulated key keeps them: a salted SHA-256 hash, never the PIN.
#pragma once

#include <string_view>

#include "store/store.h"

namespace sim {

// Gives `state` a new PIN (fresh salt and hash) and a full retry count.
// False when the system's random source or hash fails.
bool SetPin(PinState* state, std::string_view pin);

// Whether `pin` is the PIN of `state`. Counts nothing.
bool PinMatches(const PinState& state, std::string_view pin);

// One try of `pin` as a key counts it, shared by the library and the CSP: a
// locked PIN (no tries left) refuses even the right PIN; a wrong PIN costs a
// try and the last try locks it; the right PIN gives all tries back.
// `changed` is set when the retry counter moved.
enum class PinTry { kAccepted, kWrong, kLocked };
PinTry TryPin(PinState& state, std::string_view pin, bool& changed);

}  // namespace sim
