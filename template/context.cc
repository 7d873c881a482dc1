/*
 * Tracks where a position in a template's HTML lies: element text, a tag, an attribute value, a
 * script, a style or a URL. afterText drives it, cutting the text at the end of the current
 * attribute value or element; inside then reads what lies within through stepInside, while
 * stepMarkup reads the rest. The state travels in the Context value, so the next text node resumes
 * from the context returned for the last one. join merges the contexts of alternative branches,
 * and describe words a context for error messages.
 */
#include "template/context.h"

#include <array>

#include "text/ascii.h"

namespace tmpl {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// HTML ends a tag name at white space, "/" or ">", and an attribute name also at "=".
bool endsTagName(char c) { return isHtmlSpace(c) || c == '/' || c == '>'; }
bool endsAttrName(char c) { return endsTagName(c) || c == '='; }

std::size_t skipSpace(std::string_view s, std::size_t i = 0) {
  while (i < s.size() && isHtmlSpace(s[i])) ++i;
  return i;
}

std::string_view elementName(Element e) {
  switch (e) {
    case Element::script: return "script";
    case Element::style: return "style";
    case Element::textarea: return "textarea";
    case Element::title: return "title";
    case Element::none: break;
  }
  return {};
}

// Only elements whose content is not ordinary markup are told apart; another name, "p" say, gives
// none, and its content is element text.
Element elementOf(std::string_view name) {
  for (Element e : {Element::script, Element::style, Element::textarea, Element::title})
    if (text::equalsIgnoreCase(name, elementName(e))) return e;
  return Element::none;
}

// Attribute names that hold a URL (besides any name that holds "url" or "uri").
constexpr std::array<std::string_view, 17> kUrlAttributes = {
    "action", "archive", "background", "cite", "classid", "codebase", "data", "formaction", "href",
    "icon", "longdesc", "manifest", "poster", "profile", "src", "srcset", "usemap"};

// low must already be lower case. The "on" prefix is tested first, so "onurl" is script and not
// URL; the substring test comes last and catches names outside the list, such as "data-url".
AttrKind kindOfName(std::string_view low) {
  if (low.starts_with("on")) return AttrKind::script;
  if (low == "style") return AttrKind::style;
  if (low == "srcdoc") return AttrKind::srcdoc;
  for (std::string_view u : kUrlAttributes)
    if (low == u) return AttrKind::url;
  if (low.find("url") != npos || low.find("uri") != npos) return AttrKind::url;
  return AttrKind::none;
}

// An attribute's kind by its lower-cased name. A name with a namespace prefix ("xlink:href")
// that is plain as a whole takes the kind of its local name, after the last ":". The prefix
// "xmlns" is no namespace but a declaration: "xmlns" and "xmlns:PREFIX" hold a namespace URI,
// whatever PREFIX says ("xmlns:onclick" declares a prefix, it is no event handler).
AttrKind attrKindOf(std::string_view name) {
  const std::string low = text::toLowerAscii(name);
  if (low == "xmlns" || low.starts_with("xmlns:")) return AttrKind::url;
  AttrKind kind = kindOfName(low);
  std::size_t colon = low.rfind(':');
  // "svg:onload" is plain as a whole, so its local name "onload" makes it a script.
  if (kind == AttrKind::none && colon != npos) kind = kindOfName(std::string_view(low).substr(colon + 1));
  return kind;
}

Context contentOf(Element e) {
  switch (e) {
    case Element::script: return Context{.state = State::js, .slash = JsSlash::regexp, .element = e};
    case Element::style: return Context{.state = State::css, .element = e};
    case Element::textarea:
    case Element::title: return Context{.state = State::rcdata, .element = e};
    case Element::none: break;
  }
  return Context{};
}

// Element content that only the element's end tag ends.
bool isElementContent(const Context& c) {
  // A script or style attribute has these states too, but with a delimiter. The range test leans
  // on the order of State, in which the script and style states must lie between js and cssCmt.
  return c.delim == Delim::none && (c.state == State::rcdata || (c.state >= State::js && c.state <= State::cssCmt));
}

// The offset of the end tag "</name" of `e` (any case, ending the name), or npos.
std::size_t findEndTag(std::string_view s, Element e) {
  std::string_view name = elementName(e);
  for (std::size_t i = s.find("</"); i != npos; i = s.find("</", i + 1)) {
    std::size_t after = i + 2 + name.size();
    if (after > s.size() || !text::equalsIgnoreCase(s.substr(i + 2, name.size()), name)) continue;
    // "</scripts>" is no match for script, since the name goes on. A name that reaches the end of
    // the text counts as ended.
    if (after == s.size() || endsTagName(s[after])) return i;
  }
  return npos;
}

std::size_t valueEnd(std::string_view s, Delim d) {
  switch (d) {
    case Delim::doubleQuote: return s.find('"');
    case Delim::singleQuote: return s.find('\'');
    // A "/" does not end an unquoted value: "href=/a/b>" runs up to the ">".
    case Delim::spaceOrTagEnd: return s.find_first_of(" \t\n\f\r>");
    case Delim::none: break;
  }
  return npos;
}

void advanceUrl(Context& c, std::string_view s) {
  // The part only moves forward: "?" or "#" settles it, and otherwise the first byte that is not
  // white space turns none into preQuery. "/a" gives preQuery, and a following "?b" gives
  // queryOrFrag.
  if (s.find_first_of("?#") != npos) {
    c.urlPart = UrlPart::queryOrFrag;
  } else if (c.urlPart == UrlPart::none && skipSpace(s) < s.size()) {
    c.urlPart = UrlPart::preQuery;
  }
}

bool isJsWordByte(char c) {
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters; as word bytes they keep a non-ASCII
  // name in one piece. The cast is needed where char is signed.
  return text::isAlpha(c) || text::isDigit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Keywords after which an expression, and so a regexp, may start.
constexpr std::array<std::string_view, 14> kRegexpAfter = {
    "await", "case", "delete", "do", "else", "in", "instanceof", "new",
    "of", "return", "throw", "typeof", "void", "yield"};

// Whether a "/" after the script code `code` starts a regexp or divides; `before` holds
// for code that is all white space.
JsSlash slashAfter(std::string_view code, JsSlash before) {
  std::size_t end = code.find_last_not_of(" \t\n\f\r\v");
  if (end == npos) return before;
  char c = code[end];
  if (isJsWordByte(c)) {
    std::size_t start = end;
    while (start > 0 && isJsWordByte(code[start - 1])) --start;
    std::string_view word = code.substr(start, end + 1 - start);
    for (std::string_view k : kRegexpAfter)
      if (word == k) return JsSlash::regexp;
    return JsSlash::divOp;  // a name or a number
  }
  switch (c) {
    case ')':
    case ']': return JsSlash::divOp;
    case '+':
    case '-': {
      // "x++ / 2" divides; "a + /re/" and "a - -/re/" do not: count the run of signs.
      std::size_t run = 0;
      while (run <= end && code[end - run] == c) ++run;
      // A space ends the run, so "a - -" counts 1 and "x--" counts 2.
      return run % 2 == 1 ? JsSlash::regexp : JsSlash::divOp;
    }
    case '.': return end > 0 && text::isDigit(code[end - 1]) ? JsSlash::divOp : JsSlash::regexp;
    default: return JsSlash::regexp;  // other punctuators, "}" included, precede expressions
  }
}

// One step inside a script, a style, a plain or URL value or RCDATA: these places never
// end by themselves; the caller cuts the text at the end of the element or attribute.
std::size_t stepInside(Context& c, std::string_view s) {
  // Returns how many bytes were read, at least one for a non-empty s; the loop in inside would not
  // end otherwise.
  switch (c.state) {
    case State::js: {
      std::size_t i = s.find_first_of("\"'`/");
      // The slash rule is settled from the code before the byte found, and only then is that byte
      // judged. In "a / b" the code is "a ", giving divOp, so the slash is an operator and sets
      // regexp for what follows.
      c.slash = slashAfter(s.substr(0, i == npos ? s.size() : i), c.slash);
      if (i == npos) return s.size();
      char ch = s[i];
      char next = i + 1 < s.size() ? s[i + 1] : '\0';
      // Comments are recognised first, whatever the slash rule says: "//" is never an empty
      // regexp.
      if (ch == '/' && next == '/') { c.state = State::jsLineCmt; return i + 2; }
      if (ch == '/' && next == '*') { c.state = State::jsBlockCmt; return i + 2; }
      if (ch == '/' && c.slash == JsSlash::divOp) { c.slash = JsSlash::regexp; return i + 1; }
      c.state = ch == '"' ? State::jsDqStr : ch == '\'' ? State::jsSqStr : ch == '`' ? State::jsTmplLit : State::jsRegexp;
      c.slash = JsSlash::none;
      return i + 1;
    }
    case State::jsDqStr:
    case State::jsSqStr:
    case State::jsTmplLit: {
      char quote = c.state == State::jsDqStr ? '"' : c.state == State::jsSqStr ? '\'' : '`';
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') { ++i; continue; }
        // A closed literal is an operand, so a "/" after it divides.
        if (s[i] == quote) { c.state = State::js; c.slash = JsSlash::divOp; return i + 1; }
      }
      return s.size();
    }
    case State::jsRegexp: {
      bool inClass = false;
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') { ++i; continue; }
        // A "/" within brackets does not end the regexp: "/[/]/" closes at its third slash.
        if (s[i] == '[') inClass = true;
        else if (s[i] == ']') inClass = false;
        else if (s[i] == '/' && !inClass) { c.state = State::js; c.slash = JsSlash::divOp; return i + 1; }
      }
      return s.size();
    }
    case State::jsLineCmt: {
      std::size_t i = s.find_first_of("\n\r");
      if (i == npos) return s.size();
      c.state = State::js;  // the slash rule of the code before the comment holds again
      return i + 1;
    }
    case State::jsBlockCmt:
    case State::cssCmt: {
      std::size_t i = s.find("*/");
      if (i == npos) return s.size();
      c.state = c.state == State::jsBlockCmt ? State::js : State::css;
      return i + 2;
    }
    case State::css:
      for (std::size_t i = 0; i < s.size(); ++i) {
        char ch = s[i];
        if (ch == '"') { c.state = State::cssDqStr; return i + 1; }
        if (ch == '\'') { c.state = State::cssSqStr; return i + 1; }
        if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') { c.state = State::cssCmt; return i + 2; }
        // Only the whole name "url" counts: "my-url(" fails on the "-" before it. At i == 3
        // nothing precedes the name, so that test must come before s[i - 4] is read.
        if (ch == '(' && i >= 3 && text::equalsIgnoreCase(s.substr(i - 3, 3), "url") &&
            (i == 3 || !(isJsWordByte(s[i - 4]) || s[i - 4] == '-'))) {
          std::size_t j = skipSpace(s, i + 1);
          c.urlPart = UrlPart::none;
          if (j < s.size() && s[j] == '"') { c.state = State::cssDqUrl; return j + 1; }
          if (j < s.size() && s[j] == '\'') { c.state = State::cssSqUrl; return j + 1; }
          c.state = State::cssUrl;
          return j;
        }
      }
      return s.size();
    case State::cssDqStr:
    case State::cssSqStr:
    case State::cssDqUrl:
    case State::cssSqUrl: {
      bool url = c.state == State::cssDqUrl || c.state == State::cssSqUrl;
      char quote = c.state == State::cssDqStr || c.state == State::cssDqUrl ? '"' : '\'';
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') { ++i; continue; }
        if (s[i] == quote) {
          // Only the bytes before the quote belong to the URL. Its part is cleared below, so that
          // the css context after it compares equal to one that never held a URL.
          if (url) advanceUrl(c, s.substr(0, i));
          c.state = State::css;
          c.urlPart = UrlPart::none;
          return i + 1;
        }
      }
      if (url) advanceUrl(c, s);
      return s.size();
    }
    case State::cssUrl: {
      // White space ends the value too; a ")" after it is then read as plain css.
      std::size_t i = s.find_first_of(") \t\n\f\r");
      advanceUrl(c, s.substr(0, i == npos ? s.size() : i));
      if (i == npos) return s.size();
      c.state = State::css;
      c.urlPart = UrlPart::none;
      return i + 1;
    }
    case State::url:
      advanceUrl(c, s);
      return s.size();
    default:  // rcdata, plain attribute values: nothing inside changes the place
      return s.size();
  }
}

Context inside(Context c, std::string_view s) {
  while (!s.empty()) s.remove_prefix(stepInside(c, s));
  return c;
}

// One step in the places between elements and inside tags.
std::size_t stepMarkup(Context& c, std::string_view s, TextFault& fault) {
  // A step may change the state and return 0, leaving the byte to the next state's rules. Such
  // changes never come back to the same state without reading, so the loop in afterText still
  // advances.
  switch (c.state) {
    case State::text: {
      std::size_t i = s.find('<');
      if (i == npos) return s.size();
      if (s.substr(i).starts_with("<!--")) { c.state = State::htmlCmt; return i + 4; }
      std::size_t j = i + 1;
      bool endTag = j < s.size() && s[j] == '/';
      if (endTag) ++j;
      if (j == s.size()) {
        // A "<" that ends the text: what follows could make it a tag.
        c = Context{.state = State::tagName};
        return j;
      }
      if (!text::isAlpha(s[j])) return i + 1;  // a "<" that starts no tag is text
      std::size_t k = j;
      while (k < s.size() && !endsTagName(s[k])) ++k;
      // An end tag gets no element, so its ">" leads to element text rather than back into script
      // or style content. A name cut off by the end of the text stays tagName.
      c = Context{.state = k == s.size() ? State::tagName : State::tag,
                  .element = endTag ? Element::none : elementOf(s.substr(j, k - j))};
      return k;
    }
    case State::tagName:
      // tagName is left over from a text that ran out inside a name. More name bytes are refused,
      // as in "<scr" and then "ipt", because the element was already judged from "<scr" alone.
      if (!endsTagName(s[0])) {
        fault = {0, "a template tag splits a tag name"};
        return 0;
      }
      c.state = State::tag;
      return 0;
    case State::tag: {
      std::size_t i = skipSpace(s);
      if (i == s.size()) return i;
      if (s[i] == '>') { c = contentOf(c.element); return i + 1; }
      // The slash is passed over without ending the tag, so "<script/>" still opens script
      // content.
      if (s[i] == '/') return i + 1;
      // A "=" where a name would start is the first byte of that name, as in HTML: "=x=1" is the
      // attribute "=x".
      std::size_t k = s[i] == '=' ? i + 1 : i;
      while (k < s.size() && !endsAttrName(s[k])) ++k;
      c.attr = attrKindOf(s.substr(i, k - i));
      c.state = k == s.size() ? State::attrName : State::afterName;
      return k;
    }
    case State::attrName:
      if (!endsAttrName(s[0])) {
        fault = {0, "a template tag splits an attribute name"};
        return 0;
      }
      c.state = State::afterName;
      return 0;
    case State::afterName: {
      std::size_t i = skipSpace(s);
      if (i == s.size()) return i;
      if (s[i] == '=') { c.state = State::beforeValue; return i + 1; }
      // No "=" follows, so the attribute has no value, as in "<input disabled name=x>"; its kind
      // is dropped and the byte is read again as part of the tag.
      c.state = State::tag;
      c.attr = AttrKind::none;
      return i;
    }
    case State::beforeValue: {
      std::size_t i = skipSpace(s);
      if (i == s.size()) return i;
      if (s[i] == '"') { c = valueStart(c, Delim::doubleQuote); return i + 1; }
      if (s[i] == '\'') { c = valueStart(c, Delim::singleQuote); return i + 1; }
      if (s[i] == '>') {  // "<a href=>": no value
        c.state = State::tag;
        c.attr = AttrKind::none;
        return i;
      }
      c = valueStart(c, Delim::spaceOrTagEnd);
      return i;
    }
    case State::htmlCmt: {
      std::size_t i = s.find("-->");
      if (i == npos) return s.size();
      c.state = State::text;
      return i + 3;
    }
    default:
      return s.size();
  }
}

// The place that a following tag would make of `c`, where it starts one anyway.
Context nudge(Context c) {
  switch (c.state) {
    case State::tagName: c.state = State::tag; break;
    case State::tag: c.state = State::attrName; c.attr = AttrKind::none; break;
    case State::afterName: c.state = State::attrName; break;
    case State::beforeValue: return valueStart(c, Delim::spaceOrTagEnd);
    default: break;
  }
  return c;
}

}  // namespace

Context valueStart(Context c, Delim delim) {
  // The new context drops the attribute's kind, which the state now expresses, and keeps the
  // element, which decides the content once the tag's ">" comes.
  Context v{.delim = delim, .element = c.element};
  switch (c.attr) {
    case AttrKind::none: v.state = State::attr; break;
    case AttrKind::url: v.state = State::url; break;
    case AttrKind::script: v.state = State::js; v.slash = JsSlash::regexp; break;
    case AttrKind::style: v.state = State::css; break;
    case AttrKind::srcdoc: v.state = State::srcdoc; break;
  }
  return v;
}

Context afterText(Context c, std::string_view text, TextFault& fault) {
  std::size_t done = 0;
  while (done < text.size()) {
    std::string_view rest = text.substr(done);
    // An open value is tested for first: until its delimiter comes, a ">" or "</script" within
    // quotes is value text.
    if (c.delim != Delim::none) {
      std::size_t end = valueEnd(rest, c.delim);
      c = inside(c, rest.substr(0, end == npos ? rest.size() : end));
      if (end == npos) break;
      // A closing quote is consumed with the value; a space or ">" is left for the tag state,
      // which needs the ">" to enter the element's content.
      done += end + (c.delim == Delim::spaceOrTagEnd ? 0 : 1);
      c = Context{.state = State::tag, .element = c.element};
      continue;
    }
    if (isElementContent(c)) {
      std::size_t end = findEndTag(rest, c.element);
      c = inside(c, rest.substr(0, end == npos ? rest.size() : end));
      if (end == npos) break;
      // Skips "</" and the name, 8 bytes for "</script". The new tag context has no element, so
      // its ">" returns to element text.
      done += end + 2 + elementName(c.element).size();
      c = Context{.state = State::tag};
      continue;
    }
    fault = {};
    std::size_t n = stepMarkup(c, rest, fault);
    if (!fault.what.empty()) {
      // stepMarkup counts from rest, while the caller needs the offset in the whole text.
      fault.offset += done;
      return Context{.state = State::error};
    }
    done += n;
  }
  return c;
}

Context join(Context a, Context b) {
  if (a == b) return a;
  const Context as[3] = {a, nudge(a), nudge(nudge(a))};
  const Context bs[3] = {b, nudge(b), nudge(nudge(b))};
  // Pairs with the fewest nudges in total are tried first. After "<input", an {% if %} with the
  // text " disabled" ends in attrName, while the missing else stays in tagName; two nudges take
  // tagName through tag to attrName, so the sides agree at sum 2.
  for (int sum = 1; sum <= 4; ++sum)
    for (int i = 0; i <= 2; ++i) {
      int j = sum - i;
      if (j >= 0 && j <= 2 && as[i] == bs[j]) return as[i];
    }
  return Context{.state = State::error};
}

std::string describe(const Context& c) {
  std::string out;
  switch (c.state) {
    case State::text: out = "element text"; break;
    case State::rcdata: out = "the text of <" + std::string(elementName(c.element)) + ">"; break;
    case State::tagName: out = "a tag name"; break;
    case State::tag: out = "a start tag, between attributes"; break;
    case State::attrName: out = "an attribute name"; break;
    case State::afterName: out = "a start tag, after an attribute name"; break;
    case State::beforeValue: out = "a start tag, after \"=\""; break;
    case State::attr: out = "an attribute value"; break;
    case State::url: out = "a URL"; break;
    case State::srcdoc: out = "a srcdoc document"; break;
    case State::js: out = c.slash == JsSlash::divOp ? "a script, where \"/\" divides" : "a script expression"; break;
    case State::jsDqStr: out = "a double-quoted script string"; break;
    case State::jsSqStr: out = "a single-quoted script string"; break;
    case State::jsTmplLit: out = "a script template literal"; break;
    case State::jsRegexp: out = "a script regexp literal"; break;
    case State::jsLineCmt:
    case State::jsBlockCmt: out = "a script comment"; break;
    case State::css: out = "style declarations"; break;
    case State::cssDqStr: out = "a double-quoted style string"; break;
    case State::cssSqStr: out = "a single-quoted style string"; break;
    case State::cssUrl:
    case State::cssDqUrl:
    case State::cssSqUrl: out = "a style url()"; break;
    case State::cssCmt: out = "a style comment"; break;
    case State::htmlCmt: out = "an HTML comment"; break;
    case State::error: out = "no single context"; break;
  }
  if (c.state == State::url || c.state == State::cssUrl || c.state == State::cssDqUrl || c.state == State::cssSqUrl)
    out += c.urlPart == UrlPart::none ? " at its start" : c.urlPart == UrlPart::preQuery ? " before \"?\" or \"#\"" : " after \"?\" or \"#\"";
  switch (c.delim) {
    case Delim::doubleQuote: out += " in a double-quoted attribute"; break;
    case Delim::singleQuote: out += " in a single-quoted attribute"; break;
    case Delim::spaceOrTagEnd: out += " in an unquoted attribute"; break;
    case Delim::none:
      if (c.element != Element::none && c.state != State::rcdata) out += " of <" + std::string(elementName(c.element)) + ">";
      break;
  }
  return out;
}

}  // namespace tmpl
