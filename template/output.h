#pragma once
// The bytes of one execution, written through a pointer into room at the end of the output
// string. A page is written in a few hundred small pieces; each is a bounds check and a
// copy, and the string's own bookkeeping is done once for every few kilobytes.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tmpl {

class Output {
 public:
  /// Writes after what `out` holds already.
  explicit Output(std::string& out) : out_(out) { resume(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  /// Cuts the string back to the bytes written.
  ~Output() { settle(); }

  /// Room for `n` more bytes at the returned pointer; `wrote` then says where they end.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - w_) < n) grow(n);
    return w_;
  }
  void wrote(char* end) { w_ = end; }

  void append(std::string_view bytes) {
    if (bytes.empty()) return;  // its data may be null, which memcpy may not take
    char* w = room(bytes.size());
    std::memcpy(w, bytes.data(), bytes.size());
    w_ = w + bytes.size();
  }

  /// The string holding exactly the bytes written, for a writer that appends to a string;
  /// call resume() once it is done.
  std::string& settle() {
    out_.resize(static_cast<std::size_t>(w_ - out_.data()));
    end_ = w_;
    return out_;
  }
  void resume() { w_ = end_ = out_.data() + out_.size(); }

 private:
  // The room is made in steps of at least this, so that growing the string is rare; the
  // bytes it zeroes are about to be written.
  static constexpr std::size_t kStep = 4096;

  void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(w_ - out_.data());
    out_.resize(used + std::max(n, kStep));
    w_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* w_ = nullptr;    // where the next byte goes
  char* end_ = nullptr;  // the end of the room
};

}  // namespace tmpl
