/*
 * Cuts a template source into tokens in one forward pass that alternates between the text outside
 * tags and the contents of each tag. The main loop finds the next opener, emits the trimmed text
 * before it, then hands the tag to a second loop that returns where the text resumes and whether
 * its start is trimmed. Tokens view the source instead of copying it, so the source and file name
 * must outlive them. The first error ends the pass.
 */
#include "template/lexer.h"

#include <charconv>

#include "text/ascii.h"

namespace tmpl {
namespace {

bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentPart(char c) { return isIdentStart(c) || text::isDigit(c); }

// Turns byte offsets into lines and columns; offsets must be asked in ascending order.
class LineCursor {
 public:
  LineCursor(std::string_view file, std::string_view src) : file_(file), src_(src) {}
  Pos at(std::size_t offset) {
    for (; done_ < offset; ++done_)
      if (src_[done_] == '\n') {
        ++line_;
        lineStart_ = done_ + 1;
      }
    return Pos{file_, line_, static_cast<std::uint32_t>(offset - lineStart_ + 1)};
  }

 private:
  std::string_view file_, src_;
  std::size_t done_ = 0, lineStart_ = 0;
  std::uint32_t line_ = 1;
};

// Serves a single run, because cursor_ can't go back to the start of the source.
class Lexer {
 public:
  Lexer(std::string_view file, std::string_view src, std::deque<std::string>& strings,
        std::vector<Token>& out)
      : src_(src), cursor_(file, src), strings_(strings), out_(out) {}

  Error run() {
    bool trimNext = false;
    std::size_t at = 0;
    for (;;) {
      std::size_t open = findOpen(at);
      bool trimBefore = open != npos && open + 2 < src_.size() && src_[open + 2] == '-';
      std::size_t first = at, last = open == npos ? src_.size() : open;
      // Both trims stop where they meet, so blank text between two trimming tags shrinks to
      // nothing and yields no token. "a {{- x -}} b" gives the texts "a" and "b".
      if (trimNext)
        while (first < last && isTrimSpace(src_[first])) ++first;
      if (trimBefore)
        while (last > first && isTrimSpace(src_[last - 1])) --last;
      if (last > first) {
        Token t{TokenKind::text, cursor_.at(first), src_.substr(first, last - first), {}, 0};
        t.value = t.text;
        out_.push_back(t);
      }
      if (open == npos) break;
      // The search for the end starts after the opener and its '-', so "{#}" does not close
      // itself, and the '-' of "{#-#}" trims only the text before it.
      std::size_t inside = open + 2 + (trimBefore ? 1 : 0);
      if (src_[open + 1] == '#') {
        // {# ... #}: written as nothing; a '-' just before "#}" trims the text after it.
        std::size_t close = src_.find("#}", inside);
        if (close == npos) return parseError(cursor_.at(open), "unclosed comment");
        trimNext = close > inside && src_[close - 1] == '-';
        at = close + 2;
        continue;
      }
      Token opener{src_[open + 1] == '{' ? TokenKind::printOpen : TokenKind::stmtOpen, cursor_.at(open),
                   src_.substr(open, inside - open), {}, 0};
      out_.push_back(opener);
      if (Error e = lexTag(opener, inside, at, trimNext)) return e;
    }
    out_.push_back(Token{TokenKind::eof, cursor_.at(src_.size()), {}, {}, 0});
    return {};
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;

  // A '{' that starts no opener stays text, also as the last byte of the source. A result other
  // than npos therefore guarantees that the byte after it exists.
  std::size_t findOpen(std::size_t from) const {
    for (std::size_t i = src_.find('{', from); i != npos; i = src_.find('{', i + 1)) {
      if (i + 1 >= src_.size()) return npos;
      char c = src_[i + 1];
      if (c == '{' || c == '%' || c == '#') return i;
    }
    return npos;
  }

  void push(TokenKind kind, std::size_t start, std::size_t len) {
    out_.push_back(Token{kind, cursor_.at(start), src_.substr(start, len), {}, 0});
  }

  // Lexes the tokens of one tag up to and including its closing delimiter.
  Error lexTag(const Token& opener, std::size_t i, std::size_t& next, bool& trimNext) {
    const char closeFirst = opener.kind == TokenKind::printOpen ? '}' : '%';
    for (;;) {
      while (i < src_.size() && isTrimSpace(src_[i])) ++i;
      // Reported at the opener, since the end of the source says little about which tag was left
      // open.
      if (i >= src_.size())
        return parseError(opener.pos, std::string("unclosed tag: missing ") + closeFirst + "}");
      char c = src_[i];
      // Past the end these become '\0', which matches no delimiter or operator, so the tests below
      // need no bounds checks.
      char d = i + 1 < src_.size() ? src_[i + 1] : '\0';
      char e = i + 2 < src_.size() ? src_[i + 2] : '\0';
      // A '-' is accepted only as part of a closing delimiter; elsewhere in a tag it is an
      // unexpected byte, so there are no negative literals.
      bool trimmed = c == '-' && (d == '}' || d == '%') && e == '}';
      if (trimmed || ((c == '}' || c == '%') && d == '}')) {
        char which = trimmed ? d : c;
        std::size_t len = trimmed ? 3 : 2;
        if (which != closeFirst)
          return parseError(cursor_.at(i), "unexpected " + quoted(src_.substr(i, len)) + " in a tag opened with " +
                                               quoted(opener.text.substr(0, 2)));
        push(TokenKind::close, i, len);
        trimNext = trimmed;
        next = i + len;
        return {};
      }
      if (isIdentStart(c)) {
        std::size_t j = i;
        while (j < src_.size() && isIdentPart(src_[j])) ++j;
        push(TokenKind::ident, i, j - i);
        i = j;
      } else if (text::isDigit(c)) {
        std::size_t j = i;
        while (j < src_.size() && text::isDigit(src_[j])) ++j;
        std::int64_t n = 0;
        auto [ptr, ec] = std::from_chars(src_.data() + i, src_.data() + j, n);
        // With only digits in the range, this fails on overflow: 9223372036854775807 is the
        // largest literal accepted.
        if (ec != std::errc() || ptr != src_.data() + j)
          return parseError(cursor_.at(i), "integer " + std::string(src_.substr(i, j - i)) + " is out of range");
        push(TokenKind::integer, i, j - i);
        out_.back().number = n;
        i = j;
      } else if (c == '"') {
        if (Error err = lexString(i)) return err;
        // The token's text includes both quotes, so its length leads past the closing one. A "}}"
        // inside a string is consumed here and can't end the tag.
        i += out_.back().text.size();
      } else if (c == '=' && d == '=') {
        push(TokenKind::eq, i, 2);
        i += 2;
      } else if (c == '!' && d == '=') {
        push(TokenKind::ne, i, 2);
        i += 2;
      } else {
        TokenKind kind;
        switch (c) {
          case '.': kind = TokenKind::dot; break;
          case ',': kind = TokenKind::comma; break;
          case '[': kind = TokenKind::lbracket; break;
          case ']': kind = TokenKind::rbracket; break;
          case '(': kind = TokenKind::lparen; break;
          case ')': kind = TokenKind::rparen; break;
          default:
            return parseError(cursor_.at(i), "unexpected " + quoted(src_.substr(i, 1)) + " in a tag");
        }
        push(kind, i, 1);
        ++i;
      }
    }
  }

  // Lexes the string literal that starts at `start`; the decoded bytes stay a view of the
  // source when the literal holds no escapes.
  Error lexString(std::size_t start) {
    std::string decoded;
    bool escaped = false;
    for (std::size_t i = start + 1; i < src_.size(); ++i) {
      char c = src_[i];
      if (c == '"') {
        push(TokenKind::string, start, i + 1 - start);
        if (!escaped) {
          out_.back().value = src_.substr(start + 1, i - start - 1);
        } else {
          // A deque keeps its elements in place on push_back, so the views held by earlier tokens
          // stay valid.
          strings_.push_back(std::move(decoded));
          out_.back().value = strings_.back();
        }
        return {};
      }
      if (c == '\n') break;
      if (c == '\\') {
        char n = i + 1 < src_.size() ? src_[i + 1] : '\0';
        char out;
        switch (n) {
          case '"': out = '"'; break;
          case '\\': out = '\\'; break;
          case 'n': out = '\n'; break;
          case 't': out = '\t'; break;
          default:
            return parseError(cursor_.at(i), "unknown escape " + quoted(src_.substr(i, 2)) + " in a string");
        }
        // The first escape copies the plain bytes before it, and later ones only append. For
        // "a\tb" decoded becomes "a", then gains the tab and "b".
        if (!escaped) decoded.assign(src_.substr(start + 1, i - start - 1));
        escaped = true;
        decoded += out;
        // Steps over the escaped byte, so that \" does not end the string.
        ++i;
        continue;
      }
      if (escaped) decoded += c;
    }
    return parseError(cursor_.at(start), "unterminated string");
  }

  std::string_view src_;
  LineCursor cursor_;
  std::deque<std::string>& strings_;
  std::vector<Token>& out_;
};

}  // namespace

Error parseError(const Pos& pos, std::string_view description) {
  std::string text = "template: ";
  text.append(pos.file);
  text += ':';
  text += std::to_string(pos.line);
  text += ": ";
  text.append(description);
  return Error(std::move(text));
}

Error lex(std::string_view file, std::string_view src, std::deque<std::string>& strings,
          std::vector<Token>& out) {
  // Tokens are appended to `out`; after an error those already lexed remain there, without an eof.
  return Lexer(file, src, strings, out).run();
}

}  // namespace tmpl
