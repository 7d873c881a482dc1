#pragma once
// Test input placed at the very end of readable memory: the page after it is PROT_NONE, so a
// parser that reads one byte too far crashes the test.

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace conn_test {

class GuardedBytes {
 public:
  explicit GuardedBytes(std::string_view bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    readable_ = (bytes.size() + page - 1) / page * page;
    if (readable_ == 0) readable_ = page;
    size_ = readable_ + page;
    base_ = static_cast<char*>(::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ::mprotect(base_ + readable_, page, PROT_NONE);
    data_ = base_ + readable_ - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    view_ = std::string_view(data_, bytes.size());
  }
  ~GuardedBytes() { ::munmap(base_, size_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  std::string_view view() const { return view_; }

 private:
  char* base_ = nullptr;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t readable_ = 0;
  std::string_view view_;
};

}  // namespace conn_test
