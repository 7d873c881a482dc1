#pragma once
// The view templates: loaded once from views/*.html and installed as the server's renderer.

#include <memory>
#include <string>
#include <string_view>

#include "server/http1/error.h"
#include "server/routing/renderer.h"

namespace tmpl {
class Set;
}

namespace guestbook {

/// The parsed set of view templates.
class Templates : public web::Renderer {
 public:
  explicit Templates(std::shared_ptr<const tmpl::Set> set) : templates(std::move(set)) {}

  /// Executes template `name` with `data`, appending to `out`; the engine's error unchanged.
  web::Error Render(std::string& out, std::string_view name, const tmpl::Value& data,
                    web::RequestContext& ctx) const override;

  /// The set, found through its root (the first file's template).
  std::shared_ptr<const tmpl::Set> templates;
};

/// Loads every entry of `dir` whose name ends in ".html", in byte order, into `out`; on a
/// failure returns its error text and leaves `out` alone.
web::Error loadTemplates(const std::string& dir, std::shared_ptr<const Templates>& out);

/// Loads views/*.html; when they cannot be loaded writes "panic: " and the error to standard
/// error and ends the process with status 2.
std::shared_ptr<const Templates> newTemplate();

}  // namespace guestbook
