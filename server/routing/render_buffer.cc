#include "server/routing/render_buffer.h"

#include <cstddef>
#include <vector>

namespace web {
namespace {

/// How many buffers a loop keeps.
constexpr std::size_t kKeptBuffers = 4;
/// A buffer that grew beyond this goes back to the heap instead of being kept.
constexpr std::size_t kMaxKeptCapacity = 4 * 1024 * 1024;

// Per thread, which is per loop: a connection and its pages stay on one loop.
std::vector<std::string>& kept() {
  thread_local std::vector<std::string> buffers;
  return buffers;
}

}  // namespace

RenderBuffer::RenderBuffer() {
  if (!kept().empty()) {
    text_ = std::move(kept().back());
    kept().pop_back();
  }
  text_.clear();
}

RenderBuffer::~RenderBuffer() {
  if (kept().size() < kKeptBuffers && text_.capacity() <= kMaxKeptCapacity) kept().push_back(std::move(text_));
}

}  // namespace web
