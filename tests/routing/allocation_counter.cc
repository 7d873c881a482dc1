#include "tests/routing/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_test {
namespace {
std::atomic<long> gAllocations{0};
}

long allocationCount() { return gAllocations.load(std::memory_order_relaxed); }

}  // namespace alloc_test

// GCC takes malloc and free behind the replaced operators for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  alloc_test::gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
