#pragma once
// The renderer hook through which RenderView executes view templates.

#include <string>
#include <string_view>

#include "server/http1/error.h"

namespace tmpl {
class Value;
}

namespace web {

class RequestContext;

/// Executes one named template with one value into a byte buffer.
class Renderer {
 public:
  virtual ~Renderer() = default;
  /// Renders `name` with `data`, appending to `out`; returns the engine's error unchanged.
  virtual Error Render(std::string& out, std::string_view name, const tmpl::Value& data,
                       RequestContext& ctx) const = 0;
};

}  // namespace web
