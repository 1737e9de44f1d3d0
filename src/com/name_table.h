// The member names of a dispatch interface and their dispatch identifiers,
// looked up by hash instead of the type information's scan in slot order.
// Names match without regard to ASCII case, as OLE compares member names.
// Only identifiers (A-Z, a-z, 0-9, _) are answered: for any other text the
// caller asks the type information, whose comparison is the locale's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace com {

class NameTable {
 public:
  enum class Match { kFound, kUnknown, kNotAnIdentifier };

  // Adds a member; a name already in the table keeps its first identifier
  // (the type information answers the first member it meets). false when
  // the name is not an identifier. May throw std::bad_alloc.
  bool Add(const wchar_t* name, std::int32_t id);

  Match Find(const wchar_t* name, std::int32_t* id) const;

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::wstring folded;  // lower case
    std::int32_t id;
  };

  // The slot of the name: where its entry is, or the empty slot where it
  // would go. slots_ is never full.
  std::size_t SlotOf(const wchar_t* name, std::size_t length, std::uint32_t hash) const;
  void Grow();

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 for an empty slot
};

}  // namespace com
