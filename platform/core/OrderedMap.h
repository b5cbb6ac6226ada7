/*
 * Keeps the pairs in entries_ in insertion order, and index_ maps each key to its position there.
 * Every mutation keeps index_[k] equal to k's position in entries_. Lookups cost one hash probe.
 * Erase shifts the vector and renumbers every later index, so it is linear in size. A reference
 * returned by set, operator[] or find can be invalidated by a later insertion, which may
 * reallocate the vector, and by erase. Equality compares entries in order, so equal contents
 * inserted in a different order compare unequal.
 */
#pragma once
// A map that enumerates its keys in insertion order; used where a dictionary
// is written out or listed and the order must be stable.
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velto {

template <class Key, class Value, class Hash = std::hash<Key>>
class OrderedMap {
 public:
  using value_type = std::pair<Key, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // Sets the value; a new key goes to the end, an existing key keeps its place.
  Value& set(const Key& key, Value value) {
    // An existing key keeps its position and only its value is replaced.
    if (auto it = index_.find(key); it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return entries_[it->second].second;
    }
    // entries_.size() taken before the push is exactly the slot the new pair lands in.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }

  Value& operator[](const Key& key) {
    if (auto it = index_.find(key); it != index_.end()) return entries_[it->second].second;
    // A missing key is inserted at the end with a value-initialized Value.
    return set(key, Value{});
  }

  Value* find(const Key& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const Value* find(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(const Key& key) const { return index_.contains(key); }

  bool erase(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t pos = it->second;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
    index_.erase(it);
    // Each entry after the removed slot moves down one place: erasing "a" at 1 from b(0), a(1),
    // c(2) turns c's index from 2 into 1.
    for (auto& [k, i] : index_)
      if (i > pos) --i;
    return true;
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Key> keys() const {
    std::vector<Key> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

 private:
  std::vector<value_type> entries_;
  std::unordered_map<Key, std::size_t, Hash> index_;
};

}  // namespace velto
