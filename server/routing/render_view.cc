// RenderView: render into memory first, so a failed rendering leaves the response untouched.
#include <memory>
#include <string>
#include <vector>

#include "server/routing/context.h"
#include "server/web_server.h"

namespace web {
namespace {

/// Pages are rendered into buffers that the loop keeps from one page to the next: a large page
/// then costs no fresh allocation and no page faults of new memory. A loop keeps a few, since
/// another connection of the loop may render while a page is still being sent.
constexpr std::size_t kKeptBuffers = 4;
/// A buffer that grew beyond this goes back to the heap instead of being kept.
constexpr std::size_t kMaxKeptCapacity = 4 * 1024 * 1024;

class RenderBuffer {
 public:
  RenderBuffer() {
    if (!kept().empty()) {
      text_ = std::move(kept().back());
      kept().pop_back();
    }
    text_.clear();
  }
  ~RenderBuffer() {
    if (kept().size() < kKeptBuffers && text_.capacity() <= kMaxKeptCapacity) kept().push_back(std::move(text_));
  }
  RenderBuffer(const RenderBuffer&) = delete;
  RenderBuffer& operator=(const RenderBuffer&) = delete;

  std::string& text() { return text_; }

 private:
  // Per thread, which is per loop: a connection and its pages stay on one loop.
  static std::vector<std::string>& kept() {
    thread_local std::vector<std::string> buffers;
    return buffers;
  }
  std::string text_;
};

}  // namespace

asio::awaitable<Error> RequestContext::RenderView(int status, std::string_view name, const tmpl::Value& data) {
  RenderBuffer buffer;
  if (Error e = server.renderer()->Render(buffer.text(), name, data, *this)) co_return e;
  co_return co_await sendBody(status, "text/html; charset=UTF-8", buffer.text());
}

}  // namespace web
