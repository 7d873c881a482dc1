#include "server/http1/request.h"

#include <algorithm>

#include "server/http1/response_writer.h"

namespace web {

std::string_view RequestHeaders::get(std::string_view name) const {
  for (const auto& f : fields_)
    if (text::equalsIgnoreCase(f.name, name)) return f.value;
  return {};
}

bool RequestHeaders::has(std::string_view name) const {
  for (const auto& f : fields_)
    if (text::equalsIgnoreCase(f.name, name)) return true;
  return false;
}

std::string_view ResponseHeaders::get(std::string_view name) const {
  for (const auto& f : fields_)
    if (text::equalsIgnoreCase(f.first, name)) return f.second;
  return {};
}

bool ResponseHeaders::has(std::string_view name) const {
  for (const auto& f : fields_)
    if (text::equalsIgnoreCase(f.first, name)) return true;
  return false;
}

void ResponseHeaders::set(std::string_view name, std::string_view value) {
  del(name);
  fields_.emplace_back(std::string(name), std::string(value));
}

void ResponseHeaders::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void ResponseHeaders::del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return text::equalsIgnoreCase(f.first, name); });
}

}  // namespace web
