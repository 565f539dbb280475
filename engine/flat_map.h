// A hash map in one array (open addressing, linear probing), for the tables
// built once per register where a node per entry would cost an allocation
// and a cache miss each. Entries are never removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vesko {

// Spreads the bits of a key over the whole word (splitmix64's finaliser).
inline std::uint64_t MixBits(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct FlatHash {
  std::uint64_t operator()(std::uint64_t key) const { return MixBits(key); }
  std::uint64_t operator()(std::string_view key) const {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return MixBits(hash);
  }
};

template <typename Key, typename Value>
class FlatMap {
 public:
  // Room for `count` entries without growing.
  void Reserve(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity > slots_.size()) Rehash(capacity);
  }
  void Clear() {
    slots_.clear();
    size_ = 0;
  }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  // The value at key, a value-initialised one added when missing.
  Value& operator[](const Key& key) {
    if (2 * (size_ + 1) > slots_.size()) Rehash(slots_.empty() ? 16 : 2 * slots_.size());
    const std::uint64_t hash = FlatHash()(key);
    Slot& slot = slots_[Probe(key, hash)];
    if (!slot.used) {
      slot = Slot{key, Value(), hash, true};
      ++size_;
    }
    return slot.value;
  }
  // The value at key, or nullptr.
  const Value* Find(const Key& key) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[Probe(key, FlatHash()(key))];
    return slot.used ? &slot.value : nullptr;
  }
  bool Contains(const Key& key) const { return Find(key) != nullptr; }

  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used) visit(slot.key, slot.value);
    }
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
    std::uint64_t hash = 0;
    bool used = false;
  };

  // The slot that holds key, or the free one where it belongs.
  // REQUIRES: a free slot exists (the table is at most half full).
  std::size_t Probe(const Key& key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    while (slots_[i].used && !(slots_[i].hash == hash && slots_[i].key == key)) i = (i + 1) & mask;
    return i;
  }
  void Rehash(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    for (Slot& slot : old) {
      if (slot.used) slots_[Probe(slot.key, slot.hash)] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::size_t size_ = 0;
};

}  // namespace vesko
