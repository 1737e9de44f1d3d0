#include "com/name_table.h"

namespace com {
namespace {

bool IsIdentifierChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

wchar_t Fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// FNV-1a over the folded characters, and the name's length; false when the
// name is empty or not an identifier.
bool HashIdentifier(const wchar_t* name, std::uint32_t* hash, std::size_t* length) {
  std::uint32_t h = 2166136261u;
  std::size_t n = 0;
  for (; name[n] != L'\0'; ++n) {
    if (!IsIdentifierChar(name[n])) return false;
    h = (h ^ static_cast<std::uint32_t>(Fold(name[n]))) * 16777619u;
  }
  *hash = h;
  *length = n;
  return n > 0;
}

bool EqualFolded(const std::wstring& folded, const wchar_t* name, std::size_t length) {
  if (folded.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (folded[i] != Fold(name[i])) return false;
  return true;
}

}  // namespace

std::size_t NameTable::SlotOf(const wchar_t* name, std::size_t length, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    std::uint32_t entry = slots_[slot];
    if (entry == 0 || EqualFolded(entries_[entry - 1].folded, name, length)) return slot;
  }
}

void NameTable::Grow() {
  std::vector<std::uint32_t> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (std::uint32_t index = 0; index < entries_.size(); ++index) {
    const std::wstring& folded = entries_[index].folded;
    std::uint32_t hash = 0;
    std::size_t length = 0;
    HashIdentifier(folded.c_str(), &hash, &length);
    slots_[SlotOf(folded.c_str(), length, hash)] = index + 1;
  }
}

bool NameTable::Add(const wchar_t* name, std::int32_t id) {
  std::uint32_t hash = 0;
  std::size_t length = 0;
  if (!HashIdentifier(name, &hash, &length)) return false;
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();  // at most half full
  std::size_t slot = SlotOf(name, length, hash);
  if (slots_[slot] != 0) return true;
  Entry entry{std::wstring(name, length), id};
  for (wchar_t& c : entry.folded) c = Fold(c);
  entries_.push_back(std::move(entry));
  slots_[slot] = static_cast<std::uint32_t>(entries_.size());
  return true;
}

NameTable::Match NameTable::Find(const wchar_t* name, std::int32_t* id) const {
  std::uint32_t hash = 0;
  std::size_t length = 0;
  if (!HashIdentifier(name, &hash, &length)) return Match::kNotAnIdentifier;
  if (slots_.empty()) return Match::kUnknown;
  std::uint32_t entry = slots_[SlotOf(name, length, hash)];
  if (entry == 0) return Match::kUnknown;
  *id = entries_[entry - 1].id;
  return Match::kFound;
}

}  // namespace com
