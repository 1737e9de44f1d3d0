#include "crypto/rsa_numbers.h"

#include <windows.h>

#include <algorithm>

namespace sim {

namespace {

using Wide = unsigned __int128;

constexpr int kWindowBits = 5;
constexpr size_t kWindowEntries = size_t(1) << kWindowBits;

Limb Low(Wide x) { return Limb(x); }
Limb High(Wide x) { return Limb(x >> 64); }

// a >= b over s limbs.
bool NotBelow(const Limb* a, const Limb* b, size_t s) {
  for (size_t i = s; i-- > 0;)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

// a -= b over s limbs; the borrow out.
Limb SubtractInPlace(Limb* a, const Limb* b, size_t s) {
  Limb borrow = 0;
  for (size_t i = 0; i < s; ++i) {
    Wide difference = Wide(a[i]) - b[i] - borrow;
    a[i] = Low(difference);
    borrow = High(difference) & 1;
  }
  return borrow;
}

// The bits [from, from + count) of a big-endian byte string, bit 0 the least significant.
unsigned BitsAt(std::string_view bigEndian, size_t from, int count) {
  unsigned bits = 0;
  for (int i = count; i-- > 0;) {
    size_t bit = from + size_t(i);
    size_t byte = bigEndian.size() - 1 - bit / 8;
    bits = (bits << 1) | ((uint8_t(bigEndian[byte]) >> (bit % 8)) & 1);
  }
  return bits;
}

// out = table[index] for an index that may be secret: every entry is read.
void SelectEntry(const Limbs& table, size_t s, unsigned index, Limb* out) {
  std::fill(out, out + s, 0);
  for (unsigned entry = 0; entry < kWindowEntries; ++entry) {
    const Limb mask = Limb(0) - Limb(entry == index);
    const Limb* from = &table[entry * s];
    for (size_t j = 0; j < s; ++j) out[j] |= from[j] & mask;
  }
}

}  // namespace

Limbs LimbsOf(std::string_view bigEndian, size_t count) {
  Limbs limbs(count, 0);
  for (size_t i = 0; i < bigEndian.size() && i / 8 < count; ++i)
    limbs[i / 8] |= Limb(uint8_t(bigEndian[bigEndian.size() - 1 - i])) << (8 * (i % 8));
  return limbs;
}

std::string BytesOf(const Limbs& limbs, size_t width) {
  std::string bytes(width, '\0');
  for (size_t i = 0; i < width && i / 8 < limbs.size(); ++i) bytes[width - 1 - i] = char(limbs[i / 8] >> (8 * (i % 8)));
  return bytes;
}

void WipeLimbs(Limbs& limbs) {
  if (!limbs.empty()) SecureZeroMemory(limbs.data(), limbs.size() * sizeof(Limb));
}

Limbs Product(const Limbs& a, const Limbs& b) {
  Limbs out(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    Limb carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      Wide sum = Wide(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = Low(sum);
      carry = High(sum);
    }
    out[i + b.size()] = carry;
  }
  return out;
}

Limb AddInPlace(Limbs& a, const Limbs& b) {
  Limb carry = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    Wide sum = Wide(a[i]) + (i < b.size() ? b[i] : 0) + carry;
    a[i] = Low(sum);
    carry = High(sum);
  }
  return carry;
}

bool Below(const Limbs& a, const Limbs& b) { return !NotBelow(a.data(), b.data(), a.size()); }

size_t BitLength(const Limbs& x) {
  for (size_t i = x.size(); i-- > 0;)
    if (x[i] != 0) return 64 * i + 64 - size_t(__builtin_clzll(x[i]));
  return 0;
}

Modulus::~Modulus() {
  WipeLimbs(n_);
  WipeLimbs(rr_);
}

std::optional<Modulus> Modulus::Of(std::string_view bigEndian) {
  size_t first = bigEndian.find_first_not_of('\0');
  if (first == std::string_view::npos || !(uint8_t(bigEndian.back()) & 1)) return std::nullopt;
  bigEndian.remove_prefix(first);
  if (bigEndian.size() == 1 && bigEndian[0] == '\x01') return std::nullopt;
  Modulus m;
  m.bytes_ = bigEndian.size();
  const size_t s = (m.bytes_ + 7) / 8;
  m.n_ = LimbsOf(bigEndian, s);
  Limb inverse = 1;  // n⁻¹ mod 2^64 by Newton's iteration: each step doubles the correct low bits, 1 to 64
  for (int i = 0; i < 6; ++i) inverse *= 2 - m.n_[0] * inverse;
  m.minusInverse_ = Limb(0) - inverse;

  // R mod n: the top bit of n, doubled up to 2^(64·s); then R·2^s by s doublings, which six Montgomery squarings
  // raise to R·2^(64·s) = R² mod n.
  int topBits = 64;
  while (!(m.n_[s - 1] >> (topBits - 1))) --topBits;
  Limbs x(s, 0);
  x[s - 1] = Limb(1) << (topBits - 1);
  for (int i = topBits - 1; i < 64; ++i) m.DoubleMod(x);
  for (size_t i = 0; i < s; ++i) m.DoubleMod(x);
  Limbs wide(2 * s + 1), out(s);
  for (int i = 0; i < 6; ++i) {
    m.Square(x.data(), out.data(), wide.data());
    x.swap(out);
  }
  m.rr_ = std::move(x);
  return m;
}

void Modulus::DoubleMod(Limbs& x) const {
  Limb carry = 0;
  for (Limb& limb : x) {
    Limb next = limb >> 63;
    limb = (limb << 1) | carry;
    carry = next;
  }
  if (carry != 0 || NotBelow(x.data(), n_.data(), x.size())) SubtractInPlace(x.data(), n_.data(), x.size());
}

void Modulus::Redc(Limb* wide, Limb* out) const {
  const size_t s = n_.size();
  const Limb* n = n_.data();
  Limb top = 0;  // the carry into wide[i + s + 1], added on the next pass
  for (size_t i = 0; i < s; ++i) {
    const Limb m = wide[i] * minusInverse_;
    Limb carry = 0;
    for (size_t j = 0; j < s; ++j) {
      Wide sum = Wide(m) * n[j] + wide[i + j] + carry;
      wide[i + j] = Low(sum);
      carry = High(sum);
    }
    Wide sum = Wide(wide[i + s]) + carry + top;
    wide[i + s] = Low(sum);
    top = High(sum);
  }
  std::copy(wide + s, wide + 2 * s, out);
  if (top != 0 || NotBelow(out, n, s)) SubtractInPlace(out, n, s);
}

void Modulus::Multiply(const Limb* a, const Limb* b, Limb* out, Limb* wide) const {
  const size_t s = n_.size();
  std::fill(wide, wide + 2 * s, 0);
  for (size_t i = 0; i < s; ++i) {
    Limb carry = 0;
    const Limb ai = a[i];
    for (size_t j = 0; j < s; ++j) {
      Wide sum = Wide(ai) * b[j] + wide[i + j] + carry;
      wide[i + j] = Low(sum);
      carry = High(sum);
    }
    wide[i + s] = carry;
  }
  Redc(wide, out);
}

void Modulus::Square(const Limb* a, Limb* out, Limb* wide) const {
  const size_t s = n_.size();
  std::fill(wide, wide + 2 * s, 0);
  for (size_t i = 0; i < s; ++i) {  // the products a[i]·a[j], i < j, once
    Limb carry = 0;
    const Limb ai = a[i];
    for (size_t j = i + 1; j < s; ++j) {
      Wide sum = Wide(ai) * a[j] + wide[i + j] + carry;
      wide[i + j] = Low(sum);
      carry = High(sum);
    }
    wide[i + s] = carry;
  }
  Limb shifted = 0;  // doubled
  for (size_t i = 0; i < 2 * s; ++i) {
    Limb next = wide[i] >> 63;
    wide[i] = (wide[i] << 1) | shifted;
    shifted = next;
  }
  Limb carry = 0;  // and the squares a[i]² added
  for (size_t i = 0; i < s; ++i) {
    Wide square = Wide(a[i]) * a[i];
    Wide sum = Wide(wide[2 * i]) + Low(square) + carry;
    wide[2 * i] = Low(sum);
    sum = Wide(wide[2 * i + 1]) + High(square) + High(sum);
    wide[2 * i + 1] = Low(sum);
    carry = High(sum);
  }
  Redc(wide, out);
}

Limbs Modulus::Reduce(const Limbs& x) const {
  const size_t s = n_.size();
  Limbs wide(2 * s + 1, 0), low(s), out(s);
  std::copy(x.begin(), x.begin() + std::min(x.size(), 2 * s), wide.begin());
  Redc(wide.data(), low.data());                        // x·R⁻¹
  Multiply(low.data(), rr_.data(), out.data(), wide.data());  // x
  WipeLimbs(wide);
  WipeLimbs(low);
  return out;
}

Limbs Modulus::MultiplyMod(const Limbs& a, const Limbs& b) const {
  const size_t s = n_.size();
  Limbs wide(2 * s + 1), low(s), out(s);
  Multiply(a.data(), b.data(), low.data(), wide.data());
  Multiply(low.data(), rr_.data(), out.data(), wide.data());
  WipeLimbs(wide);
  WipeLimbs(low);
  return out;
}

Limbs Modulus::SubtractMod(const Limbs& a, const Limbs& b) const {
  Limbs out = a;
  if (SubtractInPlace(out.data(), b.data(), out.size()) != 0) AddInPlace(out, n_);
  return out;
}

Limbs Modulus::Power(const Limbs& base, std::string_view exponent) const {
  const size_t s = n_.size();
  Limbs wide(2 * s + 1, 0), table(kWindowEntries * s), x(s), factor(s), out(s);
  // table[i] = base^i in Montgomery form (base^0 = R mod n).
  std::copy(rr_.begin(), rr_.end(), wide.begin());
  Redc(wide.data(), &table[0]);
  Multiply(base.data(), rr_.data(), &table[s], wide.data());
  for (size_t i = 2; i < kWindowEntries; ++i) Multiply(&table[(i - 1) * s], &table[s], &table[i * s], wide.data());

  const size_t bits = 8 * exponent.size();
  size_t at = bits - bits % kWindowBits;  // the first window holds the top bits % kWindowBits
  std::copy(table.begin(), table.begin() + s, x.begin());
  if (at < bits) SelectEntry(table, s, BitsAt(exponent, at, int(bits - at)), x.data());
  while (at > 0) {
    at -= kWindowBits;
    for (int i = 0; i < kWindowBits; ++i) {
      Square(x.data(), out.data(), wide.data());
      x.swap(out);
    }
    SelectEntry(table, s, BitsAt(exponent, at, kWindowBits), factor.data());
    Multiply(x.data(), factor.data(), out.data(), wide.data());
    x.swap(out);
  }
  std::fill(wide.begin(), wide.end(), 0);
  std::copy(x.begin(), x.end(), wide.begin());
  Redc(wide.data(), out.data());
  for (Limbs* secret : {&wide, &table, &x, &factor}) WipeLimbs(*secret);
  return out;
}

Limbs Modulus::PublicPower(const Limbs& base, std::string_view exponent) const {
  const size_t s = n_.size();
  Limbs wide(2 * s + 1, 0), power(s), x(s), out(s);
  Multiply(base.data(), rr_.data(), power.data(), wide.data());
  std::copy(rr_.begin(), rr_.end(), wide.begin());
  Redc(wide.data(), x.data());  // 1 in Montgomery form
  bool started = false;
  for (size_t bit = 8 * exponent.size(); bit-- > 0;) {
    if (started) {
      Square(x.data(), out.data(), wide.data());
      x.swap(out);
    }
    if (BitsAt(exponent, bit, 1)) {
      if (started) {
        Multiply(x.data(), power.data(), out.data(), wide.data());
        x.swap(out);
      } else {
        x = power;
        started = true;
      }
    }
  }
  std::fill(wide.begin(), wide.end(), 0);
  std::copy(x.begin(), x.end(), wide.begin());
  Redc(wide.data(), out.data());
  return out;
}

}  // namespace sim
