#include "server/http1/request.h"
#include "server/http1/response_writer.h"

#include <algorithm>

namespace web {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view RequestHeaders::get(std::string_view name) const {
  for (const auto& f : fields_)
    if (equalsIgnoreCase(f.name, name)) return f.value;
  return {};
}

bool RequestHeaders::has(std::string_view name) const {
  for (const auto& f : fields_)
    if (equalsIgnoreCase(f.name, name)) return true;
  return false;
}

std::string_view ResponseHeaders::get(std::string_view name) const {
  for (const auto& f : fields_)
    if (equalsIgnoreCase(f.first, name)) return f.second;
  return {};
}

bool ResponseHeaders::has(std::string_view name) const {
  for (const auto& f : fields_)
    if (equalsIgnoreCase(f.first, name)) return true;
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
  std::erase_if(fields_, [&](const auto& f) { return equalsIgnoreCase(f.first, name); });
}

}  // namespace web
