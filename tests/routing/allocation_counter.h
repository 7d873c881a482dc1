#pragma once
// Counts the allocations of a test binary that links allocation_counter.cc, which replaces the
// global operator new.

namespace alloc_test {

/// How many times operator new has run in this process so far.
long allocationCount();

}  // namespace alloc_test
