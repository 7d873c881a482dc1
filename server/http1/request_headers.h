#pragma once
// The header fields of a request as received, kept as offsets into the bytes of its head.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

/// One header field as received: views into the bytes of the request head.
struct HeaderField {
  std::string_view name;
  std::string_view value;
};

/// The header fields of a request in the order received. A field is kept as the offset of its
/// line in the head (4 bytes a field, whatever its size); name and value are found again in
/// the line when asked for. The few fields of an ordinary request need no allocation.
class RequestHeaders {
 public:
  RequestHeaders() = default;
  RequestHeaders(const RequestHeaders& other) { *this = other; }
  RequestHeaders(RequestHeaders&& other) noexcept { *this = std::move(other); }
  RequestHeaders& operator=(const RequestHeaders& other);
  RequestHeaders& operator=(RequestHeaders&& other) noexcept;

  /// The first value of `name` (case-insensitive), or an empty view.
  std::string_view get(std::string_view name) const;
  /// True when a field `name` is present (even with an empty value).
  bool has(std::string_view name) const;
  /// The number of fields.
  std::size_t size() const { return count_; }
  /// Field `i` in the order received.
  HeaderField operator[](std::size_t i) const { return fieldAt(lineAt(i)); }

  /// Starts the fields of a parsed head: every later addLine names a line of `head`.
  void startHead(std::string_view head);
  /// Adds the field whose line starts at `offset` in the head: a token of `nameSize` bytes,
  /// ":", the value (with blanks around it), then CR LF or LF. A long head's list is made once,
  /// at the number of lines left in the head.
  void addLine(std::size_t offset, std::size_t nameSize);
  /// Adds a field the headers hold a copy of (requests made by hand); `name` is a token and
  /// `value` a field value without line ends. Earlier views of fields are invalidated.
  void add(std::string_view name, std::string_view value);
  /// Drops every field and gives back what a long list held.
  void clear();

  class Iterator {
   public:
    using value_type = HeaderField;
    using difference_type = std::ptrdiff_t;
    Iterator(const RequestHeaders* h, std::size_t i) : h_(h), i_(i) {}
    HeaderField operator*() const { return (*h_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }

   private:
    const RequestHeaders* h_;
    std::size_t i_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, count_}; }

 private:
  static constexpr std::size_t kInline = 24;
  std::size_t find(std::string_view name) const;  ///< the offset of the first line of `name`, or npos
  std::uint32_t lineAt(std::size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
  HeaderField fieldAt(std::uint32_t offset) const;
  std::string_view valueAt(std::size_t start) const;  ///< the value whose bytes start at `start`
  void push(std::size_t offset, std::size_t nameSize);
  /// The bit of names of `size` bytes in nameSizes_.
  static std::uint64_t sizeBit(std::size_t size) { return std::uint64_t{1} << (size % 64); }

  std::string_view base_;   ///< the head (or own_) the offsets count from
  std::string own_;         ///< lines of fields added by add()
  std::size_t count_ = 0;
  /// A bit for each size of the names held (modulo 64): most names asked for are absent, and
  /// most of those are told so by their size alone.
  std::uint64_t nameSizes_ = 0;
  std::array<std::uint32_t, kInline> inline_{};
  std::vector<std::uint32_t> more_;  ///< offsets past the first kInline
};

}  // namespace web
