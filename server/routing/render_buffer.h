#pragma once
// The buffer a page renders into before it is sent, kept by the loop from one page to the next.

#include <string>

namespace web {

/// Pages are rendered into buffers that the loop keeps from one page to the next: a large page
/// then costs no fresh allocation and no page faults of new memory. A loop keeps a few, since
/// another connection of the loop may render while a page is still being sent; a buffer that
/// grew very large goes back to the heap instead.
class RenderBuffer {
 public:
  RenderBuffer();
  ~RenderBuffer();
  RenderBuffer(const RenderBuffer&) = delete;
  RenderBuffer& operator=(const RenderBuffer&) = delete;

  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace web
