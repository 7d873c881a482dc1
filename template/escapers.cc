#include "template/escapers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/utf8.h"


namespace tmpl {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void appendHexByte(std::string& out, unsigned char c) {
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

void appendHex(std::string& out, std::uint32_t v) {
  char buf[8];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, end);
}

/// The bytes that an escaper may replace: every other byte passes unchanged.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet byteSet(std::string_view bytes, bool controls = false) {
  ByteSet set{};
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  if (controls) {
    for (int c = 0; c < 0x20; ++c) set[c] = true;
    set[0x7F] = true;
  }
  return set;
}

/// The bytes of either set.
constexpr ByteSet unite(ByteSet set, const ByteSet& more) {
  for (std::size_t c = 0; c < set.size(); ++c) set[c] = set[c] || more[c];
  return set;
}

// Writes `in`, replacing each byte of `special` for which `replace` gives a text; runs of
// other bytes are found with one table look-up a byte and appended whole.
template <typename Replace>
void substitute(std::string_view in, std::string& out, const ByteSet& special, Replace replace) {
  const std::size_t n = in.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!special[static_cast<unsigned char>(in[i])]) continue;
    std::size_t used = 1;
    std::string_view with;
    if (!replace(in, i, with, used)) continue;
    out.append(in.data() + run, i - run);
    out.append(with);
    i += used - 1;
    run = i + 1;
  }
  out.append(in.data() + run, n - run);
}

// The escaping table: each byte's replacement, empty for the bytes that pass. Each is padded
// to eight bytes, so that writing one into room made for it is a single fixed-size copy.
struct TableEntity {
  char bytes[8] = {};
  std::uint8_t size = 0;
};
constexpr std::array<TableEntity, 256> kTableEntities = [] {
  std::array<TableEntity, 256> table{};
  auto set = [&table](char c, std::string_view with) {
    TableEntity& e = table[static_cast<unsigned char>(c)];
    for (std::size_t i = 0; i < with.size(); ++i) e.bytes[i] = with[i];
    e.size = static_cast<std::uint8_t>(with.size());
  };
  set('\0', "\xEF\xBF\xBD");
  set('"', "&#34;");
  set('&', "&amp;");
  set('\'', "&#39;");
  set('+', "&#43;");
  set('<', "&lt;");
  set('>', "&gt;");
  return table;
}();

// The longest replacement of the table, read off the table.
constexpr std::size_t kLongestTableEntity = [] {
  std::size_t longest = 0;
  for (const TableEntity& e : kTableEntities) longest = std::max<std::size_t>(longest, e.size);
  return longest;
}();

const TableEntity& tableEntry(char c) { return kTableEntities[static_cast<unsigned char>(c)]; }
std::string_view tableEntity(char c) { return {tableEntry(c).bytes, tableEntry(c).size}; }

// The bytes the escaping table replaces, read off the table itself.
constexpr ByteSet kTableSpecial = [] {
  ByteSet set{};
  for (std::size_t c = 0; c < set.size(); ++c) set[c] = kTableEntities[c].size != 0;
  return set;
}();

#if defined(__SSE2__)
constexpr std::size_t kTableByteCount = [] {
  std::size_t n = 0;
  for (bool b : kTableSpecial) n += b;
  return n;
}();
// The bytes the escaping table replaces, in byte order, read off the table.
constexpr std::array<char, kTableByteCount> kTableBytes = [] {
  std::array<char, kTableByteCount> bytes{};
  std::size_t n = 0;
  for (std::size_t c = 0; c < kTableSpecial.size(); ++c)
    if (kTableSpecial[c]) bytes[n++] = static_cast<char>(c);
  return bytes;
}();
static_assert(kTableByteCount == 7, "tableBytesOf16 compares each byte of the escaping table");

// One bit for each of the sixteen bytes at `p` that the escaping table replaces.
unsigned tableBytesOf16(const char* p) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  auto is = [&b](std::size_t i) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(kTableBytes[i])); };
  __m128i hit = _mm_or_si128(is(0), is(1));
  hit = _mm_or_si128(hit, _mm_or_si128(is(2), is(3)));
  hit = _mm_or_si128(hit, _mm_or_si128(is(4), is(5)));
  hit = _mm_or_si128(hit, is(6));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Finds, in order, the bytes of an input that the escaping table replaces. Where the
// processor has SSE2, sixteen bytes are compared at a time and the hits of a block are taken
// from its bit mask one by one, so a block is loaded once however many it holds; the last
// block of an input of sixteen bytes or more ends at its end, reaching back over bytes
// already looked at. Shorter inputs are looked at byte by byte.
class TableHits {
 public:
  explicit TableHits(std::string_view in) : in_(in) {}

  /// The index of the next byte to replace, or the input's size once there is none.
  std::size_t next() {
    const std::size_t n = in_.size();
    while (mask_ == 0) {
      if (scanned_ == n) return n;
#if defined(__SSE2__)
      if (n - scanned_ >= 16) {
        base_ = scanned_;
        mask_ = tableBytesOf16(in_.data() + base_);
        scanned_ += 16;
        continue;
      }
      if (n >= 16) {
        base_ = n - 16;
        const auto seen = static_cast<unsigned>(scanned_ - base_);
        mask_ = tableBytesOf16(in_.data() + base_) >> seen << seen;
        scanned_ = n;
        continue;
      }
#endif
      base_ = scanned_++;
      mask_ = kTableSpecial[static_cast<unsigned char>(in_[base_])];
    }
    const std::size_t hit = base_ + static_cast<std::size_t>(__builtin_ctz(mask_));
    mask_ &= mask_ - 1;
    return hit;
  }

 private:
  std::string_view in_;
  std::size_t scanned_ = 0;  // the bytes before it are in a mask already
  std::size_t base_ = 0;     // the byte the mask's lowest bit stands for
  unsigned mask_ = 0;        // the hits not yet returned
};

}  // namespace

// Element text, RCDATA and quoted attribute values: the escaping table alone.
void escapeHtml(std::string_view in, std::string& out) {
  TableHits hits(in);
  std::size_t hit = hits.next();
  if (hit == in.size()) {
    out.append(in);
    return;
  }
  // From the first replaced byte on, the output is written through a pointer into room for
  // the longest outcome (the bytes before it, every byte from it on replaced, and the padding
  // of the last entity), then cut back to what was written.
  const std::size_t at = out.size();
  out.resize(at + hit + (in.size() - hit) * kLongestTableEntity + sizeof TableEntity::bytes);
  char* w = out.data() + at;
  // The room left always holds the longest outcome of the bytes left, so while sixteen bytes
  // or more are left, a shorter run between two replaced bytes is copied as a block of
  // sixteen, of which only the run counts.
  std::size_t p = 0;
  for (;;) {
    if (hit - p <= 16 && in.size() - p >= 16) std::memcpy(w, in.data() + p, 16);
    else std::memcpy(w, in.data() + p, hit - p);
    w += hit - p;
    if (hit == in.size()) break;
    const TableEntity& e = tableEntry(in[hit]);
    std::memcpy(w, e.bytes, sizeof e.bytes);
    w += e.size;
    p = hit + 1;
    hit = hits.next();
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

namespace {

// The escaping table's bytes, and those that end or split an unquoted value.
constexpr ByteSet kUnquotedSpecial = unite(byteSet("\t\n\v\f\r =`\xEF"), kTableSpecial);
constexpr ByteSet kJsStringSpecial = byteSet("\\\"'<>&=\xE2", true);
// A regexp's bytes are a string's and its own metacharacters.
constexpr ByteSet kJsRegexpSpecial = unite(byteSet(".*+?^${}()|[]/-"), kJsStringSpecial);

// <p title={{.}}>: a blank or "=" in the value would end it or start another attribute.
void escapeHtmlUnquoted(std::string_view in, std::string& out) {
  if (in.empty()) {
    out += "_empty_";
    return;
  }
  char ref[8];
  substitute(in, out, kUnquotedSpecial, [&](std::string_view s, std::size_t i, std::string_view& with, std::size_t& used) {
    switch (s[i]) {
      case '\0': with = "&#xfffd;"; return true;
      case '\t': with = "&#9;"; return true;
      case '\n': with = "&#10;"; return true;
      case '\v': with = "&#11;"; return true;
      case '\f': with = "&#12;"; return true;
      case '\r': with = "&#13;"; return true;
      case ' ': with = "&#32;"; return true;
      case '=': with = "&#61;"; return true;
      case '`': with = "&#96;"; return true;
      case '\xEF': {
        // U+FDD0..U+FDEF and U+FFF0..U+FFFF: EF B7 90..AF and EF BF B0..BF.
        if (i + 2 >= s.size()) return false;
        auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
        bool nonChar = (b1 == 0xB7 && b2 >= 0x90 && b2 <= 0xAF) || (b1 == 0xBF && b2 >= 0xB0 && b2 <= 0xBF);
        if (!nonChar) return false;
        // The code point is FDD0..FFFF: always four hex digits.
        std::uint32_t cp = 0xF000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        const char text[] = {'&', '#', 'x', kHex[cp >> 12], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15], ';'};
        std::copy(std::begin(text), std::end(text), ref);
        with = std::string_view(ref, sizeof text);
        used = 3;
        return true;
      }
      default:
        with = tableEntity(s[i]);
        return !with.empty();
    }
  });
}

// Without a colon, or with a slash before the first one as in "a/b:c", the URL has no scheme and
// passes. Otherwise the part before the colon must be one of three names in any letter case; an
// empty one, as in ":x", is refused.
bool hasSafeScheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view scheme = url.substr(0, colon);
  if (scheme.find('/') != std::string_view::npos) return true;
  std::string low(scheme);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return low == "http" || low == "https" || low == "mailto";
}

// "%" is kept too, so an escape already in the URL is not encoded again: "a%20b c" becomes
// "a%20b%20c".
bool mayStandInUrl(unsigned char c) {
  if (isAlnum(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case ':': case '/': case '?': case '#': case '[': case ']':
    case '@': case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case '%':
      return true;
    default:
      return false;
  }
}

template <typename Keep>
void percentEncode(std::string_view in, std::string& out, Keep keep) {
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      out += '%';
      appendHexByte(out, c);
    }
  }
}

// var s = "{{.}}": a quote, a backslash or a line end would end the string; "<" and ">"
// could close the script element around it.
void escapeJsString(std::string_view in, std::string& out, bool regexp) {
  char ref[8];
  substitute(in, out, regexp ? kJsRegexpSpecial : kJsStringSpecial,
             [&](std::string_view s, std::size_t i, std::string_view& with, std::size_t& used) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\\': with = "\\\\"; return true;
      case '"': with = "\\\""; return true;
      case '\'': with = "\\u0027"; return true;
      case '<': with = "\\u003c"; return true;
      case '>': with = "\\u003e"; return true;
      case '&': with = "\\u0026"; return true;
      case '=': with = "\\u003d"; return true;
      case '\n': with = "\\n"; return true;
      case '\r': with = "\\r"; return true;
      case '\t': with = "\\t"; return true;
      case 0xE2:
        if (i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
          with = s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          used = 3;
          return true;
        }
        return false;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      ref[0] = '\\'; ref[1] = 'u'; ref[2] = '0'; ref[3] = '0';
      ref[4] = kHex[c >> 4];
      ref[5] = kHex[c & 15];
      with = std::string_view(ref, 6);
      return true;
    }
    if (regexp) {
      switch (c) {
        case '.': case '*': case '+': case '?': case '^': case '$': case '{': case '}': case '(': case ')':
        case '|': case '[': case ']': case '/': case '-':
          ref[0] = '\\';
          ref[1] = static_cast<char>(c);
          with = std::string_view(ref, 2);
          return true;
        default:
          break;
      }
    }
    return false;
  });
}

// The word must be given in lower case, since setting bit 0x20 folds only the text: "E" (0x45)
// becomes "e" (0x65).
bool containsLower(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (std::size_t i = 0; i + word.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && (s[i + k] | 0x20) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// color: {{.}}: anything but a plain word, number or colour could start a construct.
void escapeCssValue(std::string_view in, std::string& out) {
  // Nothing is written until the whole input has passed, so the output gets all of it or the fixed
  // word. "#ff0000" passes, while "red;" is replaced for its semicolon.
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    bool ok = isAlnum(c) || c == ' ' || c == '#' || c == '%' || c == '.' || c == ',' || c == '-' || c == '_';
    if (!ok) {
      out += "unsafe-value";
      return;
    }
  }
  // The loop accepts the letters of both words, so they need a check of their own. It matches
  // inside longer words too: "curly" is refused for its "url".
  if (containsLower(in, "expression") || containsLower(in, "url")) {
    out += "unsafe-value";
    return;
  }
  out.append(in);
}

// content: "{{.}}": a quote, a backslash or a line end would end the string. Escapes name
// code points, so text that is not ASCII keeps its characters.
void escapeCssString(std::string_view in, std::string& out) {
  while (!in.empty()) {
    auto c = static_cast<unsigned char>(in[0]);
    if (isAlnum(c) || c == ' ') {
      out += in[0];
      in.remove_prefix(1);
      continue;
    }
    char32_t cp = c;
    std::size_t len = 1;
    if (c >= 0x80) {
      len = text::decodeUtf8(in, cp);
      if (len == 0) {
        cp = 0xFFFD;
        len = 1;
      }
    }
    out += '\\';
    appendHex(out, static_cast<std::uint32_t>(cp));
    out += ' ';
    in.remove_prefix(len);
  }
}

// The scheme filter is needed only at the start of a URL, and it reads the value before any
// encoding. After "?" or "#", separators are encoded as well, so "a&b" becomes "a%26b" and stays
// one value.
void appendUrlChain(Chain& chain, UrlPart part) {
  switch (part) {
    case UrlPart::none:
      chain.push(Escaper::urlFilter);
      chain.push(Escaper::urlNormalize);
      break;
    case UrlPart::preQuery: chain.push(Escaper::urlNormalize); break;
    case UrlPart::queryOrFrag: chain.push(Escaper::urlQuery); break;
  }
}

// The attribute escaper that a value's quoting asks for, after a script, style or URL one.
void appendAttrEscaper(Chain& chain, Delim d) {
  // Delim::none adds nothing: entities are not decoded in the content of a script or style
  // element, so "&#34;" would reach the script as five characters.
  if (d == Delim::doubleQuote || d == Delim::singleQuote) chain.push(Escaper::html);
  else if (d == Delim::spaceOrTagEnd) chain.push(Escaper::htmlUnquoted);
}

}  // namespace

PrintPlan planPrint(Context c) {
  PrintPlan plan;
  if (c.state == State::beforeValue) c = valueStart(c, Delim::spaceOrTagEnd);
  plan.after = c;
  Chain& chain = plan.chain;
  switch (c.state) {
    case State::text:
    case State::rcdata: chain.push(Escaper::html); break;
    case State::attr: appendAttrEscaper(chain, c.delim); break;
    case State::url:
      appendUrlChain(chain, c.urlPart);
      appendAttrEscaper(chain, c.delim);
      if (c.urlPart == UrlPart::none) plan.after.urlPart = UrlPart::preQuery;
      break;
    case State::js:
      chain.push(Escaper::jsValue);
      appendAttrEscaper(chain, c.delim);
      plan.after.slash = JsSlash::divOp;
      break;
    case State::jsDqStr:
    case State::jsSqStr:
      chain.push(Escaper::jsString);
      appendAttrEscaper(chain, c.delim);
      break;
    case State::jsRegexp:
      chain.push(Escaper::jsRegexp);
      appendAttrEscaper(chain, c.delim);
      break;
    case State::jsLineCmt:
    case State::jsBlockCmt:
    case State::cssCmt: chain.push(Escaper::drop); break;
    case State::css:
      chain.push(Escaper::cssValue);
      appendAttrEscaper(chain, c.delim);
      break;
    case State::cssDqStr:
    case State::cssSqStr:
      chain.push(Escaper::cssString);
      appendAttrEscaper(chain, c.delim);
      break;
    case State::cssUrl:
    case State::cssDqUrl:
    case State::cssSqUrl:
      appendUrlChain(chain, c.urlPart);
      chain.push(Escaper::urlInStyle);
      appendAttrEscaper(chain, c.delim);
      if (c.urlPart == UrlPart::none) plan.after.urlPart = UrlPart::preQuery;
      break;
    case State::jsTmplLit: plan.error = "a print tag inside a script template literal is ambiguous"; break;
    // The value is a document of its own, where the template's text around the print decides
    // the place (text, a tag, a script): no one escaper is right for all of them.
    case State::srcdoc: plan.error = "a print tag in a srcdoc attribute is ambiguous: its value is an HTML document"; break;
    case State::htmlCmt: plan.error = "a print tag inside an HTML comment is ambiguous"; break;
    case State::tagName: plan.error = "a print tag in a tag name is ambiguous"; break;
    case State::tag:
    case State::afterName: plan.error = "a print tag between attributes is ambiguous"; break;
    case State::attrName: plan.error = "a print tag in an attribute name is ambiguous"; break;
    case State::beforeValue:
    case State::error: plan.error = "a print tag in no single context is ambiguous"; break;
  }
  return plan;
}

void escapeOtherText(Escaper e, std::string_view in, std::string& out) {
  switch (e) {
    case Escaper::html: escapeHtml(in, out); break;
    case Escaper::htmlUnquoted: escapeHtmlUnquoted(in, out); break;
    // <a href="{{.}}">: "javascript:..." would run script when followed.
    case Escaper::urlFilter: out.append(hasSafeScheme(in) ? in : std::string_view("#unsafe-url")); break;
    case Escaper::urlNormalize: percentEncode(in, out, mayStandInUrl); break;
    case Escaper::urlQuery:
      percentEncode(in, out, [](unsigned char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; });
      break;
    case Escaper::urlInStyle:
      percentEncode(in, out, [](unsigned char c) { return c != '\'' && c != '(' && c != ')'; });
      break;
    case Escaper::jsString: escapeJsString(in, out, false); break;
    case Escaper::jsRegexp:
      // An empty regexp would make "//", which starts a comment.
      if (in.empty()) out += "(?:)";
      else escapeJsString(in, out, true);
      break;
    case Escaper::cssValue: escapeCssValue(in, out); break;
    case Escaper::cssString: escapeCssString(in, out); break;
    case Escaper::none:
    case Escaper::jsValue:
    case Escaper::drop: out.append(in); break;
  }
}

void appendJson(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::missing: out += "null"; break;
    case Value::Kind::boolean: out += v.asBoolean() ? "true" : "false"; break;
    case Value::Kind::integer: {
      char buf[24];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.asInteger());
      out.append(buf, end);
      break;
    }
    case Value::Kind::text:
      out += '"';
      escapeJsString(v.asText(), out, false);
      out += '"';
      break;
    case Value::Kind::list: {
      out += '[';
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out += ',';
        first = false;
        appendJson(item, out);
      }
      out += ']';
      break;
    }
    case Value::Kind::map:
    case Value::Kind::record: {
      out += '{';
      bool isMap = v.kind() == Value::Kind::map;
      // The count comes from the values. Names and values of a record are paired by position, so
      // its type must hold a field name at each of these indexes.
      std::size_t n = isMap ? v.entries().size() : v.fields().size();
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        out += '"';
        escapeJsString(isMap ? v.entries()[i].key : v.recordType().fields[i], out, false);
        out += "\":";
        appendJson(isMap ? v.entries()[i].value : v.fields()[i], out);
      }
      out += '}';
      break;
    }
  }
}

// The blanks keep the value apart from the code around it: after "x-", the number -5 gives "x-
// -5", where "x--5" would be read as a decrement.
void appendJsValue(const Value& v, std::string& out) {
  out += ' ';
  appendJson(v, out);
  out += ' ';
}

}  // namespace tmpl
