/*
 * Implements values that, for lists, maps and records, point at arrays they do not own, and the
 * arena that can supply those arrays. The builders wrap storage the caller has filled; lookup,
 * truth and equality then read through the pointers, so the storage must outlive the values. An
 * arena starts on a fixed-size block, which a small per-thread store passes on from one arena to
 * the next.
 */
#include "template/value.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <vector>

namespace tmpl {

Value Value::list(std::span<const Value> items) {
  Value v;
  v.kind_ = Kind::list;
  v.items_ = items.data();
  v.size_ = items.size();
  return v;
}

// Sorts the caller's array in place, since find() needs the order and operator== pairs entries by
// position. Keys should be distinct: std::sort does not keep equal ones in order.
Value Value::map(std::span<MapEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const MapEntry& a, const MapEntry& b) { return a.key < b.key; });
  Value v;
  v.kind_ = Kind::map;
  v.entries_ = entries.data();
  v.size_ = entries.size();
  return v;
}

Value Value::record(const RecordType& type, std::span<const Value> fields) {
  // field() takes its bound from the type, so a shorter array would be read past its end. The
  // check disappears under NDEBUG.
  assert(fields.size() == type.fields.size());
  Value v;
  v.kind_ = Kind::record;
  v.items_ = fields.data();
  v.type_ = &type;
  return v;
}

std::span<const MapEntry> Value::entries() const { return {entries_, size_}; }

const Value* Value::field(std::string_view name) const {
  const auto& names = type_->fields;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return &items_[i];
  return nullptr;
}

const Value* Value::find(std::string_view key) const {
  auto all = entries();
  // string_view compares bytes as unsigned char, which is the order the entries are kept in.
  auto it = std::lower_bound(all.begin(), all.end(), key,
                             [](const MapEntry& e, std::string_view k) { return e.key < k; });
  // The search stops at the first key not below the wanted one: looking for "b" among "a" and "c"
  // lands on "c", hence the second test.
  if (it == all.end() || it->key != key) return nullptr;
  return &it->value;
}

// Text goes by length alone, so "0" is true, and a record is true even without fields.
bool Value::truth() const {
  switch (kind_) {
    case Kind::missing: return false;
    case Kind::boolean: return b_;
    case Kind::integer: return i_ != 0;
    case Kind::text:
    case Kind::list:
    case Kind::map: return size_ != 0;
    case Kind::record: return true;
  }
  return false;
}

// Kinds are never converted, so integer 1 differs from true.
bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::missing: return true;
    case Value::Kind::boolean: return a.b_ == b.b_;
    case Value::Kind::integer: return a.i_ == b.i_;
    case Value::Kind::text: return a.asText() == b.asText();
    case Value::Kind::list: return std::ranges::equal(a.items(), b.items());
    case Value::Kind::map:
      return std::ranges::equal(a.entries(), b.entries(), [](const MapEntry& x, const MapEntry& y) {
        return x.key == y.key && x.value == y.value;
      });
    case Value::Kind::record:
      // Types are compared by content, so two separate descriptions with the same name and fields
      // match.
      return a.type_->name == b.type_->name && std::ranges::equal(a.type_->fields, b.type_->fields) &&
             std::ranges::equal(a.fields(), b.fields());
  }
  return false;
}

namespace {

/// The size of an arena's first block, and how many such blocks a thread keeps for its next
/// arenas (one for each arena alive at once, up to this).
constexpr std::size_t kFirstBlockSize = 4096;
constexpr std::size_t kKeptBlocks = 4;

std::vector<std::unique_ptr<std::byte[]>>& keptBlocks() {
  // Room for every block kept, so that giving one back never allocates.
  thread_local std::vector<std::unique_ptr<std::byte[]>> kept = [] {
    std::vector<std::unique_ptr<std::byte[]>> v;
    v.reserve(kKeptBlocks);
    return v;
  }();
  return kept;
}

// The bytes are not cleared: a kept block still holds what its last arena wrote.
std::unique_ptr<std::byte[]> takeBlock() {
  auto& kept = keptBlocks();
  if (kept.empty()) return std::make_unique_for_overwrite<std::byte[]>(kFirstBlockSize);
  std::unique_ptr<std::byte[]> block = std::move(kept.back());
  kept.pop_back();
  return block;
}

}  // namespace

// first_ must be declared before memory_, because members are initialized in that order and
// memory_ needs the block.
ValueArena::ValueArena() : first_(takeBlock()), memory_(first_.get(), kFirstBlockSize) {}

ValueArena::~ValueArena() {
  // Must come before the block is passed on, as the thread's next arena may take it.
  memory_.release();
  auto& kept = keptBlocks();
  if (kept.size() < kKeptBlocks) kept.push_back(std::move(first_));
}

// No destructor is ever run for the elements, so T must not need one.
template <typename T>
std::span<T> ValueArena::allocate(std::size_t n) {
  if (n == 0) return {};
  T* first = static_cast<T*>(memory_.allocate(n * sizeof(T), alignof(T)));
  std::uninitialized_default_construct_n(first, n);
  return {first, n};
}

std::span<Value> ValueArena::values(std::size_t n) { return allocate<Value>(n); }

std::span<MapEntry> ValueArena::entries(std::size_t n) { return allocate<MapEntry>(n); }

std::string_view ValueArena::copy(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = static_cast<char*>(memory_.allocate(bytes.size(), 1));
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

// The initializer list ends with the call, so the fields are copied into the arena first.
Value ValueArena::record(const RecordType& type, std::initializer_list<Value> fields) {
  auto slots = values(fields.size());
  std::copy(fields.begin(), fields.end(), slots.begin());
  return Value::record(type, slots);
}

}  // namespace tmpl
