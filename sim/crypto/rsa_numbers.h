// The numbers of the simulated key's RSA: unsigned integers of 64-bit limbs
// (least significant first) and exponentiation modulo an odd number by
// Montgomery products. Wine's CNG has no raw RSA operation, so the key's
// private operations and the signature with recovery run on these. A secret
// exponent goes through fixed windows whose table entries are all read for
// each one (no lookup indexed by secret bits); a public exponent, short as a
// rule (65537: 16 squarings and 1 product), goes bit by bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Limb = uint64_t;
using Limbs = std::vector<Limb>;

// A big-endian number in `count` limbs (its high bytes beyond them are dropped:
// the caller sizes `count`).
Limbs LimbsOf(std::string_view bigEndian, size_t count);
// The low `width` bytes of `limbs`, big-endian.
std::string BytesOf(const Limbs& limbs, size_t width);
// Zeroes a secret number before it goes.
void WipeLimbs(Limbs& limbs);
// a·b, in a.size() + b.size() limbs.
Limbs Product(const Limbs& a, const Limbs& b);
// a += b for b no longer than a; the carry out of a's top limb.
Limb AddInPlace(Limbs& a, const Limbs& b);
// a < b for numbers of as many limbs.
bool Below(const Limbs& a, const Limbs& b);
// Significant bits of a number.
size_t BitLength(const Limbs& x);

// Arithmetic modulo one odd number n of s limbs, R = 2^(64·s).
class Modulus {
 public:
  // Nothing for an even modulus or one below 3.
  static std::optional<Modulus> Of(std::string_view bigEndian);
  // Secret moduli (a key's factors) are wiped when they go.
  Modulus(const Modulus&) = default;
  Modulus(Modulus&&) = default;
  Modulus& operator=(const Modulus&) = default;
  Modulus& operator=(Modulus&&) = default;
  ~Modulus();

  size_t limbs() const { return n_.size(); }
  size_t bytes() const { return bytes_; }
  const Limbs& value() const { return n_; }

  // x mod n for any x of at most 2·s limbs below n·R (a product of two numbers below n, or below n and R).
  Limbs Reduce(const Limbs& x) const;
  // base^exponent mod n for base below n; the exponent big-endian bytes. Secret: fixed windows.
  Limbs Power(const Limbs& base, std::string_view exponent) const;
  // The same for a public exponent: bit by bit from its first set bit.
  Limbs PublicPower(const Limbs& base, std::string_view exponent) const;
  // a·b mod n for a, b below n.
  Limbs MultiplyMod(const Limbs& a, const Limbs& b) const;
  // a - b mod n for a, b below n.
  Limbs SubtractMod(const Limbs& a, const Limbs& b) const;

 private:
  Modulus() = default;
  // Montgomery products: out = a·b·R⁻¹ mod n, out = a²·R⁻¹ mod n; `wide` holds 2·s + 1 limbs of scratch.
  void Multiply(const Limb* a, const Limb* b, Limb* out, Limb* wide) const;
  void Square(const Limb* a, Limb* out, Limb* wide) const;
  // out = wide·R⁻¹ mod n for wide below n·R (2·s limbs; clobbered).
  void Redc(Limb* wide, Limb* out) const;
  void DoubleMod(Limbs& x) const;

  Limbs n_;
  Limbs rr_;  // R² mod n
  Limb minusInverse_ = 0;  // -n⁻¹ mod 2^64
  size_t bytes_ = 0;
};

}  // namespace sim
