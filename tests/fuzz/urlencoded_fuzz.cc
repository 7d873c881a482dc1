// Fuzzes the URL-encoded form reader: a POST with a URL-encoded body and a query, read through
// readForm with the body handed out in pieces. The values are checked against a plain reference
// that splits the text into decoded pairs first: every name the reference finds gives its first
// value, from the body before the query. Decoded text is never longer than what it came from.
// Input: byte 0 is the piece size, byte 1 where the query ends and the body begins.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "server/forms/form.h"
#include "server/forms/urlencoded.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

class PieceReader : public web::BodyReader {
 public:
  PieceReader(std::string_view body, std::size_t piece) : body_(body), piece_(piece) {}
  asio::awaitable<web::BodyRead> read(std::span<char> into) override {
    std::size_t n = std::min({into.size(), piece_, body_.size() - at_});
    std::memcpy(into.data(), body_.data() + at_, n);
    at_ += n;
    web::BodyRead r;
    r.n = n;
    r.end = at_ == body_.size();
    co_return r;
  }

 private:
  std::string_view body_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The rules, applied eagerly and by hand.
Pairs reference(std::string_view text) {
  Pairs out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    if (amp == std::string_view::npos) amp = text.size();
    std::string_view piece = text.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    std::size_t eq = piece.find('=');
    std::string parts[2];
    bool ok = true;
    std::string_view raw[2] = {piece.substr(0, eq), eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1)};
    for (int k = 0; k < 2 && ok; ++k) {
      for (std::size_t i = 0; i < raw[k].size(); ++i) {
        char c = raw[k][i];
        if (c == '%') {
          auto hex = [](char h) {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
          };
          if (i + 2 >= raw[k].size() || hex(raw[k][i + 1]) < 0 || hex(raw[k][i + 2]) < 0) {
            ok = false;
            break;
          }
          parts[k] += static_cast<char>(hex(raw[k][i + 1]) * 16 + hex(raw[k][i + 2]));
          i += 2;
        } else {
          parts[k] += c == '+' ? ' ' : c;
        }
      }
    }
    if (ok) out.emplace_back(std::move(parts[0]), std::move(parts[1]));
  }
  return out;
}

const std::string* first(const Pairs& pairs, const std::string& name) {
  for (const auto& p : pairs)
    if (p.first == name) return &p.second;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t cut = rest.size() * data[1] / 256;
  const std::string_view query = rest.substr(0, cut), body = rest.substr(cut);

  // Decoded text is never longer than its source.
  std::size_t decoded = 0;
  web::forEachUrlPair(rest, [&](std::string_view n, std::string_view v) {
    decoded += n.size() + v.size();
    return true;
  });
  require(decoded <= rest.size());
  std::string out;
  if (text::percentDecode(rest, out, true)) require(out.size() <= rest.size());

  PieceReader reader(body, piece);
  web::Request request;
  request.method = "POST";
  request.query = query;
  request.headers.add("Content-Type", "application/x-www-form-urlencoded");
  request.body = &reader;
  web::FormState state;
  static asio::io_context io;
  std::exception_ptr failure;
  asio::co_spawn(io, web::readForm(request, state), [&](std::exception_ptr e) { failure = e; });
  io.restart();
  io.run();
  require(!failure);

  Pairs fromBody = reference(body), fromQuery = reference(query);
  std::size_t checked = 0;
  for (const Pairs* list : {&fromBody, &fromQuery}) {
    for (const auto& [name, value] : *list) {
      if (++checked > 64) break;
      const std::string* expect = first(fromBody, name);
      if (!expect) expect = first(fromQuery, name);
      require(web::formValue(state, name) == *expect);
    }
  }
  if (!first(fromBody, "\x01?") && !first(fromQuery, "\x01?")) require(web::formValue(state, "\x01?").empty());
  return 0;
}
