// Each escaper's output, and the chain that a print tag gets in each context.

#include <gtest/gtest.h>

#include "template/escapers.h"

namespace tmpl {
namespace {

using E = Escaper;

// Checks escaping from the single escaper up to the choice of a whole chain. Rows run `escapeText`
// on one input each, and generated inputs then press the HTML escaper at many lengths and
// positions against a simple byte-by-byte model. `appendJsValue` is checked on typed values, and
// `planPrint` on the escapers it picks for a context and the context it leaves behind. Inputs are
// `std::string` so that they can hold a zero byte.
struct EscapeRow {
  Escaper escaper;
  std::string in;
  std::string want;
};

class EscapeText : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(EscapeText, Writes) {
  std::string out;
  escapeText(GetParam().escaper, GetParam().in, out);
  EXPECT_EQ(out, GetParam().want) << GetParam().in;
}

using namespace std::string_literals;

// Several rows mark a boundary. A colon makes a URL unsafe unless a known scheme or a slash comes
// before it: `/a:b` passes, `a?b:c` does not. An empty regular expression becomes `(?:)`, as `//`
// would start a comment, and an empty unquoted value gets a placeholder so that the next attribute
// is not read as the value. Normalizing keeps `%41` as it is, while the query escaper also encodes
// `&`, `=` and `/`. The blank after a CSS escape such as `\22 ` ends its hex digits. Split
// literals keep a following `b` or `c` out of the `\x` escape.
INSTANTIATE_TEST_SUITE_P(
    Rows, EscapeText,
    ::testing::Values(
        // The escaping table.
        EscapeRow{E::html, "\0\"&'+<>"s, "\xEF\xBF\xBD&#34;&amp;&#39;&#43;&lt;&gt;"},
        EscapeRow{E::html, "plain é text\t=`", "plain é text\t=`"},
        EscapeRow{E::html, "", ""},
        // Unquoted attribute values.
        EscapeRow{E::htmlUnquoted, "a b\t\n\v\f\r=`\0\"<"s, "a&#32;b&#9;&#10;&#11;&#12;&#13;&#61;&#96;&#xfffd;&#34;&lt;"},
        EscapeRow{E::htmlUnquoted, "", "_empty_"},
        EscapeRow{E::htmlUnquoted, "\xEF\xB7\x90|\xEF\xB7\xAF|\xEF\xBF\xB0|\xEF\xBF\xBF|\xEF\xB7\x8F|\xEF\xBF\xAF",
                  "&#xfdd0;|&#xfdef;|&#xfff0;|&#xffff;|\xEF\xB7\x8F|\xEF\xBF\xAF"},
        // URLs.
        EscapeRow{E::urlFilter, "javascript:alert(1)", "#unsafe-url"},
        EscapeRow{E::urlFilter, "JavaScript:x", "#unsafe-url"},
        EscapeRow{E::urlFilter, " http:x", "#unsafe-url"},
        EscapeRow{E::urlFilter, "HTTPS://a.example/", "HTTPS://a.example/"},
        EscapeRow{E::urlFilter, "Mailto:a@b", "Mailto:a@b"},
        EscapeRow{E::urlFilter, "/a:b", "/a:b"},
        EscapeRow{E::urlFilter, "a?b:c", "#unsafe-url"},
        EscapeRow{E::urlFilter, "no colon", "no colon"},
        EscapeRow{E::urlNormalize, "/a b\"<é>%41-._~:/?#[]@!$&'()*+,;=", "/a%20b%22%3c%c3%a9%3e%41-._~:/?#[]@!$&'()*+,;="},
        EscapeRow{E::urlQuery, "a b&c=d/é-._~", "a%20b%26c%3dd%2f%c3%a9-._~"},
        EscapeRow{E::urlInStyle, "/a('b')", "/a%28%27b%27%29"},
        // Scripts.
        EscapeRow{E::jsString, "\\\"'<>&=\n\r\t\x01\x1f\x7f", "\\\\\\\"\\u0027\\u003c\\u003e\\u0026\\u003d\\n\\r\\t\\u0001\\u001f\\u007f"},
        EscapeRow{E::jsString, "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xE2\x80\xAA", "a\\u2028b\\u2029c\xE2\x80\xAA"},
        EscapeRow{E::jsString, "</script>", "\\u003c/script\\u003e"},
        EscapeRow{E::jsRegexp, "a.b*c/d[e]-f\"", "a\\.b\\*c\\/d\\[e\\]\\-f\\\""},
        EscapeRow{E::jsRegexp, "", "(?:)"},
        // Styles.
        EscapeRow{E::cssValue, "red", "red"},
        EscapeRow{E::cssValue, "#fff 10% 1.5em, a-b_c", "#fff 10% 1.5em, a-b_c"},
        EscapeRow{E::cssValue, "red; background: blue", "unsafe-value"},
        EscapeRow{E::cssValue, "eXpression x", "unsafe-value"},
        EscapeRow{E::cssValue, "URL x", "unsafe-value"},
        EscapeRow{E::cssString, "a \"b'\\\né", "a \\22 b\\27 \\5c \\a \\e9 "},
        EscapeRow{E::cssString, "\xff", "\\fffd "}));

// The table escaper looks at many bytes at a time: every replaced byte is found wherever it
// stands in inputs of every length around the block size, however many share a block, and
// every other byte passes.
TEST(EscapeTable, FindsEachReplacedByteAtEveryPlace) {
  // Parallel to `entities`: the index of a byte here picks its replacement there, so both must
  // keep the same order. The `s` suffix keeps the leading zero byte from ending the string.
  const std::string replaced = "\0\"&'+<>"s;
  const std::string_view entities[] = {"\xEF\xBF\xBD", "&#34;", "&amp;", "&#39;", "&#43;", "&lt;", "&gt;"};
  for (std::size_t length = 1; length <= 48; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (std::size_t k = 0; k < replaced.size(); ++k) {
        std::string in(length, 'x');
        // For odd `k` a `<` is added halfway to the end: length 10 with `at` 2 puts it at 6. At
        // the last place the halfway point is `at` itself, and the check keeps the byte under test
        // from being overwritten.
        in[at] = replaced[k];
        // A second one further on, for half of the cases.
        if (k % 2 && (at + length) / 2 != at) in[(at + length) / 2] = '<';
        // The expected text comes from a plain loop over single bytes, so it shares no block logic
        // with the escaper it judges.
        std::string want;
        for (char c : in) {
          std::size_t r = replaced.find(c);
          if (r == std::string::npos) want += c;
          else want += entities[r];
        }
        // Starts with content because `escapeText` must append to `out`, not replace it.
        std::string out = "kept";
        escapeText(E::html, in, out);
        // An assertion, so the first mismatch ends the test instead of repeating across thousands
        // of combinations.
        ASSERT_EQ(out, "kept" + want) << "length " << length << ", byte " << k << " at " << at;
      }
  // Many replaced bytes in one block, in the block that reaches back over the last one, and
  // in every byte: each block's hits are taken one by one.
  for (std::size_t length = 1; length <= 48; ++length)
    for (std::size_t stride = 1; stride <= 3; ++stride) {
      std::string in(length, 'x');
      // Stride 1 replaces every byte, 2 and 3 leave gaps. The index is taken modulo 7, so stride 3
      // picks entries 0, 3, 6, 2 and so on, and long inputs contain all seven.
      for (std::size_t i = 0; i < length; i += stride) in[i] = replaced[i % replaced.size()];
      std::string want;
      for (char c : in) {
        std::size_t r = replaced.find(c);
        want += r == std::string::npos ? std::string_view(&c, 1) : entities[r];
      }
      std::string out;
      escapeText(E::html, in, out);
      ASSERT_EQ(out, want) << "length " << length << ", every " << stride << " bytes";
    }
  // The other 249 byte values in one string, including those from 128 up that form no valid UTF-8:
  // the HTML escaper must leave them as they are.
  std::string every;
  for (int c = 0; c < 256; ++c)
    if (replaced.find(static_cast<char>(c)) == std::string::npos) every += static_cast<char>(c);
  std::string out;
  escapeText(E::html, every, out);
  EXPECT_EQ(out, every);
}

// The outer blanks keep a value from fusing with script text around it: `x-` followed by `-3`
// would otherwise read as `x--3`. Values nested in a list, record or map get none.
TEST(JsValue, WritesALiteralBetweenBlanks) {
  const std::string_view names[] = {"Name", "Id"};
  // Fields are matched to names by position, so `names` and `fields` must have the same order and
  // length.
  const RecordType type{"Entry", names};
  const Value fields[] = {Value::text("<b>"), Value::integer(7)};
  // Given with `z` first on purpose: the expected output lists `a` first, so maps are written in
  // key order, whereas the record keeps its field order.
  MapEntry entries[] = {{"z", Value::boolean(true)}, {"a", Value()}};
  const Value items[] = {Value::integer(1), Value::text("x'y"), Value::record(type, fields), Value::map(entries)};
  struct Row {
    Value v;
    const char* want;
  } rows[] = {
      {Value::text("a\"b"), " \"a\\\"b\" "},
      {Value::integer(-3), " -3 "},
      {Value::boolean(false), " false "},
      {Value(), " null "},
      {Value::list(items), " [1,\"x\\u0027y\",{\"Name\":\"\\u003cb\\u003e\",\"Id\":7},{\"a\":null,\"z\":true}] "},
  };
  for (const Row& r : rows) {
    std::string out;
    appendJsValue(r.v, out);
    EXPECT_EQ(out, r.want);
  }
}

// A row wants either a chain or an error; `error` defaults to empty so that rows with a chain can
// leave it out.
struct PlanRow {
  Context at;
  std::vector<Escaper> chain;
  const char* error = "";
};

class PlanPrint : public ::testing::TestWithParam<PlanRow> {};

TEST_P(PlanPrint, ChoosesTheChain) {
  PrintPlan plan = planPrint(GetParam().at);
  EXPECT_EQ(plan.error, std::string_view(GetParam().error));
  // `steps` can have more room than the chain uses; only the first `size` entries count.
  std::vector<Escaper> got(plan.chain.steps.begin(), plan.chain.steps.begin() + plan.chain.size);
  EXPECT_EQ(got, GetParam().chain) << describe(GetParam().at);
}

using S = State;
using D = Delim;
constexpr const char* kBetween = "a print tag between attributes is ambiguous";

// Chains run from the innermost syntax outwards. A script in an element needs just `jsValue`, but
// in a quoted attribute `html` follows for the attribute around it; a query inside a CSS URL
// inside an attribute takes three steps. The URL filter appears only where the print tag starts
// the URL, because later on the scheme is already settled. Comments in scripts and styles get
// `drop`, so nothing printed there is output, while an HTML comment is an error.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlanPrint,
    ::testing::Values(
        PlanRow{{}, {E::html}},
        PlanRow{{.state = S::rcdata, .element = Element::title}, {E::html}},
        PlanRow{{.state = S::attr, .delim = D::doubleQuote}, {E::html}},
        PlanRow{{.state = S::attr, .delim = D::singleQuote}, {E::html}},
        PlanRow{{.state = S::attr, .delim = D::spaceOrTagEnd}, {E::htmlUnquoted}},
        PlanRow{{.state = S::beforeValue}, {E::htmlUnquoted}},
        PlanRow{{.state = S::beforeValue, .attr = AttrKind::url}, {E::urlFilter, E::urlNormalize, E::htmlUnquoted}},
        PlanRow{{.state = S::url, .delim = D::doubleQuote}, {E::urlFilter, E::urlNormalize, E::html}},
        PlanRow{{.state = S::url, .delim = D::doubleQuote, .urlPart = UrlPart::preQuery}, {E::urlNormalize, E::html}},
        PlanRow{{.state = S::url, .delim = D::spaceOrTagEnd, .urlPart = UrlPart::queryOrFrag}, {E::urlQuery, E::htmlUnquoted}},
        PlanRow{{.state = S::js, .slash = JsSlash::regexp, .element = Element::script}, {E::jsValue}},
        PlanRow{{.state = S::js, .delim = D::doubleQuote, .slash = JsSlash::regexp}, {E::jsValue, E::html}},
        PlanRow{{.state = S::jsDqStr, .element = Element::script}, {E::jsString}},
        PlanRow{{.state = S::jsSqStr, .delim = D::singleQuote}, {E::jsString, E::html}},
        PlanRow{{.state = S::jsRegexp, .element = Element::script}, {E::jsRegexp}},
        PlanRow{{.state = S::jsLineCmt, .element = Element::script}, {E::drop}},
        PlanRow{{.state = S::jsBlockCmt, .element = Element::script}, {E::drop}},
        PlanRow{{.state = S::css, .element = Element::style}, {E::cssValue}},
        PlanRow{{.state = S::css, .delim = D::doubleQuote}, {E::cssValue, E::html}},
        PlanRow{{.state = S::cssSqStr, .element = Element::style}, {E::cssString}},
        PlanRow{{.state = S::cssUrl, .element = Element::style}, {E::urlFilter, E::urlNormalize, E::urlInStyle}},
        PlanRow{{.state = S::cssDqUrl, .delim = D::singleQuote, .urlPart = UrlPart::queryOrFrag}, {E::urlQuery, E::urlInStyle, E::html}},
        PlanRow{{.state = S::cssCmt, .element = Element::style}, {E::drop}},
        PlanRow{{.state = S::jsTmplLit, .element = Element::script}, {}, "a print tag inside a script template literal is ambiguous"},
        PlanRow{{.state = S::htmlCmt}, {}, "a print tag inside an HTML comment is ambiguous"},
        PlanRow{{.state = S::tagName}, {}, "a print tag in a tag name is ambiguous"},
        PlanRow{{.state = S::tag}, {}, kBetween},
        PlanRow{{.state = S::afterName}, {}, kBetween},
        PlanRow{{.state = S::attrName}, {}, "a print tag in an attribute name is ambiguous"}));

// The returned context must describe the place after the printed value, or the text and print tags
// that follow would be read wrongly.
TEST(PlanPrint, MovesTheContextOn) {
  // A printed value is an operand, so a slash after it divides.
  EXPECT_EQ(planPrint({.state = S::js, .slash = JsSlash::regexp}).after.slash, JsSlash::divOp);
  // The second print tag in one URL thus gets no filter: its chain is the one for `preQuery`, just
  // `urlNormalize` and `html`.
  EXPECT_EQ(planPrint({.state = S::url, .delim = D::doubleQuote}).after.urlPart, UrlPart::preQuery);
  // Printing right after `title=` starts an unquoted value, which goes on until a blank or the end
  // of the tag.
  EXPECT_TRUE(planPrint({.state = S::beforeValue}).after == (Context{.state = S::attr, .delim = D::spaceOrTagEnd}));
}

}  // namespace
}  // namespace tmpl
