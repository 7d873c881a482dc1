// Fuzzes media-type and Content-Disposition parameters. The parser is checked against a plain
// reference that compares every parameter with all before it (quadratic, fine for fuzz-sized
// inputs): the same type, status and parameters in the same order. Where the input can be a
// header line, it is also given to the multipart reader as a part's Content-Disposition, and
// the part must be a field exactly when the parameters say so.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/forms/media_type.h"
#include "server/forms/multipart.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool isTokenChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // The view's length leaves out the literal's terminating NUL, so a zero byte is not taken for a
  // token character.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}
bool isWhite(char c) { return c == ' ' || c == '\t'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

struct Reference {
  std::string type;
  web::ParamsStatus status = web::ParamsStatus::ok;
  std::vector<std::pair<std::string, std::string>> params;
  // Compares exactly, so `n` must already be in lower case. The pointer goes into `params` and
  // holds only until the next parameter is added.
  const std::string* find(const std::string& n) const {
    for (const auto& p : params)
      if (p.first == n) return &p.second;
    return nullptr;
  }
};

// Leaving the loop by break means invalid, while a return inside it means ok or duplicate. In each
// case the parameters gathered so far stay in the result.
Reference reference(std::string_view s) {
  Reference r;
  std::size_t semi = s.find(';');
  std::string_view t = s.substr(0, semi);
  while (!t.empty() && isWhite(t.front())) t.remove_prefix(1);
  while (!t.empty() && isWhite(t.back())) t.remove_suffix(1);
  for (char c : t) r.type += lower(c);
  if (semi == std::string_view::npos) return r;
  std::size_t i = semi;
  auto skip = [&] { while (i < s.size() && isWhite(s[i])) ++i; };
  auto token = [&] {
    std::size_t b = i;
    while (i < s.size() && isTokenChar(static_cast<unsigned char>(s[i]))) ++i;
    return std::string(s.substr(b, i - b));
  };
  for (;;) {
    skip();
    if (i == s.size()) return r;
    if (s[i] != ';') break;
    ++i;
    skip();
    // The semicolon is left for the next round to consume, so empty parameters as in "a/b;; c=1"
    // are passed over.
    if (i == s.size() || s[i] == ';') continue;
    std::string name = token();
    if (name.empty()) break;
    for (char& c : name) c = lower(c);
    skip();
    if (i == s.size() || s[i] != '=') break;
    ++i;
    skip();
    std::string v;
    if (i < s.size() && s[i] == '"') {
      bool closed = false, bad = false;
      for (++i; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
          ++i;
          closed = true;
          break;
        }
        if (c == '\\') {
          // A backslash as the last byte escapes nothing and leaves `closed` false, which makes
          // the input invalid.
          if (++i == s.size()) break;
          c = static_cast<unsigned char>(s[i]);
        }
        // Tested after the escape is resolved, so a backslash does not let a control byte through;
        // a tab is allowed either way.
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
          bad = true;
          break;
        }
        v += static_cast<char>(c);
      }
      if (!closed || bad) break;
    } else {
      v = token();
      // Only an unquoted value must not be empty: a="" is accepted, a= is not.
      if (v.empty()) break;
    }
    skip();
    // Comes before the duplicate check, so "t; a=1; a=2 x" is invalid, not duplicate.
    if (i < s.size() && s[i] != ';') break;
    if (const std::string* seen = r.find(name)) {
      // A repeat with the same value is dropped: "t; a=1; a=1" gives one parameter and status ok.
      if (*seen != v) {
        r.status = web::ParamsStatus::duplicate;
        return r;
      }
      continue;
    }
    r.params.emplace_back(std::move(name), std::move(v));
  }
  r.status = web::ParamsStatus::invalid;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  web::MediaType mt = web::parseMediaType(in);
  Reference ref = reference(in);
  require(mt.type == ref.type);
  require(mt.status == ref.status);
  require(mt.paramCount() == ref.params.size());
  std::size_t out = 0;
  for (std::size_t i = 0; i < ref.params.size(); ++i) {
    auto [name, value] = mt.paramAt(i);
    require(name == ref.params[i].first && value == ref.params[i].second);
    require(mt.param(name) == std::optional<std::string_view>(value));
    out += name.size() + value.size();
  }
  // Names and values are taken from separate bytes of the input, and removing quotes and
  // backslashes only shortens them.
  require(out <= in.size());

  // The same text as a part's Content-Disposition.
  if (in.find_first_of("\r\n") == std::string_view::npos) {
    // The input has no CR or LF here, so it stays one header line and the body holds exactly one
    // part.
    std::string body = "--B\r\nContent-Disposition:" + std::string(in) + "\r\n\r\nv\r\n--B--";
    web::MultipartReader reader("B");
    // Bad parameters must not fail the body: the reader still reaches the close delimiter and
    // leaves the part out of the fields.
    require(reader.feed(body) == web::MultipartReader::Status::done);
    auto fields = reader.takeFields();
    const std::string* name = ref.find("name");
    const std::string* file = ref.find("filename");
    // An empty filename counts as none, so name=a; filename="" is still a field.
    bool isField = ref.type == "form-data" && ref.status == web::ParamsStatus::ok && name && !name->empty() &&
                   (!file || file->empty());
    require(fields.size() == (isField ? 1u : 0u));
    if (isField) require(fields[0].first == *name && fields[0].second == "v");
  }
  return 0;
}
