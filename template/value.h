#pragma once
// The data a template reads: a small, trivially copyable view.
//
// A Value never owns what it refers to. A text refers to bytes that the caller keeps alive
// for the execution (the strings of a snapshot, say), and a list, map or record refers to an
// array of values that the caller keeps alive as well: usually in a ValueArena, which hands
// out such arrays from a few large blocks. So turning a page of 1,000 entries into a value
// copies no text and costs two arena allocations: one array for the list, one for the fields.
// A record's field names live in its RecordType, made once per type (typically a constant).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>

namespace tmpl {

struct MapEntry;

/// The name of a record type and the names of its fields, in order.
struct RecordType {
  std::string_view name;
  std::span<const std::string_view> fields;
};

/// A template value: missing, boolean, integer, text, list, map or record (a view).
class Value {
 public:
  enum class Kind : std::uint8_t { missing, boolean, integer, text, list, map, record };

  /// The missing value.
  constexpr Value() = default;
  /// A boolean.
  static constexpr Value boolean(bool b) { Value v; v.kind_ = Kind::boolean; v.b_ = b; return v; }
  /// A signed 64-bit integer.
  static constexpr Value integer(std::int64_t i) { Value v; v.kind_ = Kind::integer; v.i_ = i; return v; }
  /// A text that refers to `bytes`; they must outlive every use of the value.
  static constexpr Value text(std::string_view bytes) {
    Value v; v.kind_ = Kind::text; v.text_ = bytes.data(); v.size_ = bytes.size(); return v;
  }
  /// A list that refers to `items`.
  static Value list(std::span<const Value> items);
  /// A map that refers to `entries`, which it sorts by key in place (keys must be unique).
  static Value map(std::span<MapEntry> entries);
  /// A record of `type` whose field values are `fields`, in the type's order (same count).
  static Value record(const RecordType& type, std::span<const Value> fields);

  Kind kind() const { return kind_; }
  bool asBoolean() const { return b_; }
  std::int64_t asInteger() const { return i_; }
  std::string_view asText() const { return {text_, size_}; }
  std::span<const Value> items() const { return {items_, size_}; }
  std::span<const MapEntry> entries() const;
  const RecordType& recordType() const { return *type_; }
  std::span<const Value> fields() const { return {items_, type_->fields.size()}; }

  /// The record field called `name`, or null when the record has none.
  const Value* field(std::string_view name) const;
  /// The map entry's value under `key`, or null when the map lacks it.
  const Value* find(std::string_view key) const;
  /// Truth: missing, false, 0, "" and empty lists and maps are false.
  bool truth() const;

  /// Same kind and same value (lists, maps and records compared element by element).
  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::missing;
  union {
    std::int64_t i_ = 0;
    bool b_;
    const char* text_;
    const Value* items_;
    const MapEntry* entries_;
  };
  union {
    std::size_t size_ = 0;
    const RecordType* type_;
  };
};

/// One key of a map and its value.
struct MapEntry {
  std::string_view key;
  Value value;
};

/// Storage for the arrays that lists, maps and records refer to; freed all at once. Its first
/// block is one the thread kept from an arena before, so that a small arena (a page's values)
/// allocates nothing once the thread has made one.
class ValueArena {
 public:
  ValueArena();
  ~ValueArena();
  ValueArena(const ValueArena&) = delete;
  ValueArena& operator=(const ValueArena&) = delete;

  /// `n` missing values that live as long as the arena.
  std::span<Value> values(std::size_t n);
  /// `n` empty map entries that live as long as the arena.
  std::span<MapEntry> entries(std::size_t n);
  /// A copy of `bytes` that lives as long as the arena.
  std::string_view copy(std::string_view bytes);
  /// A record of `type` with the given field values, stored in the arena.
  Value record(const RecordType& type, std::initializer_list<Value> fields);

 private:
  template <typename T>
  std::span<T> allocate(std::size_t n);
  std::unique_ptr<std::byte[]> first_;  ///< the first block, made before memory_ that uses it
  std::pmr::monotonic_buffer_resource memory_;
};

}  // namespace tmpl
