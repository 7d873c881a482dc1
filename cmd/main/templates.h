#pragma once
// Placeholder: the view templates. Replaced with the template wiring.

#include <memory>

#include "server/renderer.h"

namespace guestbook {

/// The parsed set of view templates.
class Templates : public web::Renderer {
 public:
  web::Error Render(std::string& out, std::string_view name, const tmpl::Value& data,
                    web::RequestContext& ctx) const override {
    return web::Error("template: \"" + std::string(name) + "\" is undefined");
  }
};

/// Loads views/*.html; ends the process with status 2 when they cannot be loaded.
std::shared_ptr<const Templates> newTemplate();

}  // namespace guestbook
