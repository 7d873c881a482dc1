// Whole renderings: each context of a page escapes a printed value as it must, and the
// templates whose escaping is unsound are refused.

#include <cstdint>

#include <gtest/gtest.h>

#include "render_util.h"

namespace {

using tmpl::Value;
using tmpl_test::render;
using namespace std::string_literals;

// The strings are std::string so that a value can hold a zero byte, as the first row's does. A
// plain C string would end there.
struct Row {
  std::string text;
  std::string value;
  std::string want;
};

// Parameterized cases run under the suite name Rows/Contexts, so the plain TEST(Contexts, ...)
// cases below form a suite of their own and don't clash with this fixture class.
class Contexts : public ::testing::TestWithParam<Row> {};

// The value goes in as text. The same value may come out differently from row to row, because the
// template text around the print decides which escapers run.
TEST_P(Contexts, EscapeThePrintedText) {
  auto r = render(GetParam().text, Value::text(GetParam().value));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, GetParam().want) << GetParam().text;
}

// The scheme of a URL is checked only where the print begins the value: javascript:y after /x/ is
// kept, and in the form action the second a:b passes because the first print already stands before
// it. A print in a script expression becomes a quoted literal with a space on each side, while
// inside a string literal only its characters are escaped. An empty regular expression prints
// (?:), since two bare slashes would start a comment. In CSS strings the space after \22 ends the
// hex escape, so a following digit can't join it.
INSTANTIATE_TEST_SUITE_P(
    Rows, Contexts,
    ::testing::Values(
        // Element text, RCDATA and quoted values: the escaping table.
        Row{"<p>{{ this }}</p>", "<a href=\"x\">'&+\0"s, "<p>&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#43;\xEF\xBF\xBD</p>"},
        Row{"<title>{{ this }}</title>", "</title><b>", "<title>&lt;/title&gt;&lt;b&gt;</title>"},
        Row{"<textarea>{{ this }}</textarea>", "a'b", "<textarea>a&#39;b</textarea>"},
        Row{"<p title=\"{{ this }}\">", "a\"b c", "<p title=\"a&#34;b c\">"},
        Row{"<p title='{{ this }}'>", "it's", "<p title='it&#39;s'>"},
        // Unquoted values.
        Row{"<p title={{ this }}>", "a b=c`", "<p title=a&#32;b&#61;c&#96;>"},
        Row{"<p title= {{ this }}>", "", "<p title= _empty_>"},
        Row{"<p class=x{{ this }}>", "\t", "<p class=x&#9;>"},
        // URLs.
        Row{"<a href=\"{{ this }}\">", "javascript:alert(1)", "<a href=\"#unsafe-url\">"},
        Row{"<a href=\"{{ this }}\">", "HTTPS://a.example/a b?x='1'&y", "<a href=\"HTTPS://a.example/a%20b?x=&#39;1&#39;&amp;y\">"},
        Row{"<img src=\"{{ this }}\">", "/img/é.png", "<img src=\"/img/%c3%a9.png\">"},
        Row{"<a href=\"/x/{{ this }}\">", "javascript:y z", "<a href=\"/x/javascript:y%20z\">"},
        Row{"<a href=\"/s?q={{ this }}\">", "a b&c=d/", "<a href=\"/s?q=a%20b%26c%3dd%2f\">"},
        Row{"<a href=\"#{{ this }}\">", "x+y", "<a href=\"#x%2by\">"},
        Row{"<a href={{ this }}>", "/a+b", "<a href=/a&#43;b>"},
        Row{"<a data-uri=\"{{ this }}\">", "vbscript:x", "<a data-uri=\"#unsafe-url\">"},
        Row{"<form action=\"{{ this }}{{ this }}\">", "a:b", "<form action=\"#unsafe-urla:b\">"},
        // Names with a namespace prefix take the kind of their local name; xmlns declarations
        // hold a namespace URI, whatever prefix they declare.
        Row{"<svg><a xlink:href=\"{{ this }}\">", "javascript:alert(1)", "<svg><a xlink:href=\"#unsafe-url\">"},
        Row{"<use XLink:HRef='{{ this }}'>", "JavaScript:x", "<use XLink:HRef='#unsafe-url'>"},
        Row{"<svg xmlns=\"{{ this }}\">", "http://www.w3.org/2000/svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">"},
        Row{"<svg xmlns:onclick=\"{{ this }}\">", "javascript:x", "<svg xmlns:onclick=\"#unsafe-url\">"},
        Row{"<p x:onclick=\"{{ this }}\">", "a\"b", "<p x:onclick=\" &#34;a\\&#34;b&#34; \">"},
        Row{"<p x:style=\"{{ this }}\">", "red;x:y", "<p x:style=\"unsafe-value\">"},
        Row{"<p xml:lang=\"{{ this }}\">", "javascript:x", "<p xml:lang=\"javascript:x\">"},
        // Scripts.
        Row{"<script>var x = {{ this }};</script>", "</script>\"'&=\n", "<script>var x =  \"\\u003c/script\\u003e\\\"\\u0027\\u0026\\u003d\\n\" ;</script>"},
        Row{"<script>var x = {{ this }}/2/{{ this }};</script>", "a", "<script>var x =  \"a\" /2/ \"a\" ;</script>"},
        Row{"<script>var s = \"{{ this }}\";</script>", "a\"b", "<script>var s = \"a\\\"b\";</script>"},
        Row{"<script>var s = '{{ this }}';</script>", "it's", "<script>var s = 'it\\u0027s';</script>"},
        Row{"<script>var r = /{{ this }}/;</script>", "a.b", "<script>var r = /a\\.b/;</script>"},
        Row{"<script>var r = /{{ this }}/;</script>", "", "<script>var r = /(?:)/;</script>"},
        Row{"<script>// {{ this }}\n</script>", "x\ny", "<script>// \n</script>"},
        Row{"<script>/* {{ this }} */</script>", "*/ alert(1)", "<script>/*  */</script>"},
        Row{"<button onclick=\"f({{ this }})\">", "a\"b", "<button onclick=\"f( &#34;a\\&#34;b&#34; )\">"},
        Row{"<a onclick='f(\"{{ this }}\")'>", "'", "<a onclick='f(\"\\u0027\")'>"},
        Row{"<a onmouseover=f({{ this }})>", "x", "<a onmouseover=f(&#32;&#34;x&#34;&#32;)>"},
        // Styles.
        Row{"<style>p { color: {{ this }}; }</style>", "#fff", "<style>p { color: #fff; }</style>"},
        Row{"<style>p { color: {{ this }}; }</style>", "red;x:y", "<style>p { color: unsafe-value; }</style>"},
        Row{"<style>p { content: \"{{ this }}\"; }</style>", "a\"é", "<style>p { content: \"a\\22 \\e9 \"; }</style>"},
        Row{"<style>p { background: url({{ this }}); }</style>", "javascript:x", "<style>p { background: url(#unsafe-url); }</style>"},
        Row{"<style>p { background: url('{{ this }}'); }</style>", "/a('b')", "<style>p { background: url('/a%28%27b%27%29'); }</style>"},
        Row{"<style>/* {{ this }} */</style>", "*/", "<style>/*  */</style>"},
        Row{"<p style=\"color: {{ this }}\">", "red", "<p style=\"color: red\">"},
        Row{"<p style=\"content: '{{ this }}'\">", "a'", "<p style=\"content: 'a\\27 '\">"},
        // After the end tags, text again.
        Row{"<script>x</script>{{ this }}", "<", "<script>x</script>&lt;"},
        Row{"<p title=\"x\">{{ this }}", "<", "<p title=\"x\">&lt;"},
        Row{"<iframe srcdoc=\"<b>x</b>\">{{ this }}", "<", "<iframe srcdoc=\"<b>x</b>\">&lt;"}));

// Outside scripts, integers and booleans print as their text, a missing value prints nothing, and
// a record is an error. In a script a record becomes a JSON object keyed by its field names.
TEST(Contexts, PrintsNonTextValues) {
  // The names, type and field array are locals of the test, so they outlive each render that uses
  // rec.
  const std::string_view names[] = {"Id"};
  const tmpl::RecordType type{"Entry", names};
  const Value fields[] = {Value::integer(3)};
  Value rec = Value::record(type, fields);
  EXPECT_EQ(render("{{ 42 }} {{ true }} [{{ this }}]").out, "42 true []");
  // An unquoted attribute can't hold an empty value, because the parser would take what follows as
  // the value; a placeholder word is written instead.
  EXPECT_EQ(render("<p title={{ this }}>").out, "<p title=_empty_>");
  EXPECT_EQ(render("<script>f({{ this }}, {{ 7 }})</script>", rec).out, "<script>f( {\"Id\":3} ,  7 )</script>");
  // Inside a string literal the JSON text is escaped once more, so its quotes don't end the
  // surrounding string.
  EXPECT_EQ(render("<script>s = \"{{ this }}\"</script>", rec).out, "<script>s = \"{\\\"Id\\\":3}\"</script>");
  EXPECT_EQ(render("<p>{{ this }}</p>", rec).error,
            "template: t.html:1:7: executing \"t.html\" at <this>: can't print record Entry outside a script");
}

// An integer's digits and sign are written as they are where the escaping table alone applies,
// and still pass through every other escaper.
TEST(Contexts, PrintsIntegersInEveryContext) {
  // The lowest value is the edge case for printing a sign and then the digits: its magnitude,
  // 9223372036854775808, doesn't fit in a signed 64-bit integer, so plain negation would overflow.
  const Value minus = Value::integer(-42), lowest = Value::integer(INT64_MIN);
  EXPECT_EQ(render("<p id=\"e{{ this }}\">{{ this }}</p>", minus).out, "<p id=\"e-42\">-42</p>");
  EXPECT_EQ(render("<p>{{ this }}</p>", lowest).out, "<p>-9223372036854775808</p>");
  EXPECT_EQ(render("<p title={{ this }}>", minus).out, "<p title=-42>");
  EXPECT_EQ(render("<a href=\"?q={{ this }}\">", minus).out, "<a href=\"?q=-42\">");
  // In a regular expression the minus is escaped, because inside a character class it would form a
  // range.
  EXPECT_EQ(render("<script>var r = /{{ this }}/;</script>", minus).out, "<script>var r = /\\-42/;</script>");
  // The spaces around the number keep its minus from joining a minus written before it into a
  // decrement operator.
  EXPECT_EQ(render("<script>var n = {{ this }};</script>", minus).out, "<script>var n =  -42 ;</script>");
}

// The one template "v" is included from element text, an unquoted attribute and a URL, and its
// print is escaped differently each time. The URL comes out as #unsafe-url because the text before
// the colon, "a b", is not an accepted scheme. The context also flows back out: "open" ends inside
// a quoted title, so the caller's next print is escaped for that attribute.
TEST(Contexts, IncludedTemplatesTakeTheCallersContext) {
  auto set = tmpl_test::makeSet({{"views/a.html",
                                   "{% define \"page\" %}{% include \"v\" this %}<p title={% include \"v\" this %}>"
                                   "<a href=\"{% include \"v\" this %}\">{% include \"open\" %}{{ this }}\">{% end %}"
                                   "{% define \"v\" %}{{ this }}{% end %}"
                                   "{% define \"open\" %}<p title=\"{% end %}"}});
  auto r = tmpl_test::execute(*set, "page", Value::text("a b:c"));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, "a b:c<p title=a&#32;b:c><a href=\"#unsafe-url\"><p title=\"a b:c\">");
  // Run by name, "open" ends inside a tag.
  EXPECT_EQ(tmpl_test::execute(*set, "open", Value()).error,
            "template: a.html:1:215: \"open\" ends in an attribute value in a double-quoted attribute, not in element text");
}

// A template and the whole error text expected for it, position included.
struct Refusal {
  std::string text;
  std::string error;
};

// As with Contexts, the rows run as Rows/Refused, apart from the plain TEST(Refused, ...) cases
// below.
class Refused : public ::testing::TestWithParam<Refusal> {};

// The refusal comes before any output, so even the text ahead of the offending tag is absent. It
// doesn't depend on the data either: the loop rows are given text, which can't be iterated, yet
// they report the escaping error.
TEST_P(Refused, WithTheEscapingError) {
  auto r = render(GetParam().text, Value::text("x"));
  EXPECT_EQ(r.error, GetParam().error) << GetParam().text;
  EXPECT_EQ(r.out, "");
}

// Both ways through a branch must end in the same context, and an if without else counts the
// skipped path, which ends where the if began. A loop body must end where it began, because it may
// run no times or many, and its else must agree with the body. When a template ends in the wrong
// context, the position is just past its text: the start tag without its closing bracket is 12
// characters long, so the error is at column 13. The srcdoc rule holds for any letter case,
// quoting or namespace prefix.
INSTANTIATE_TEST_SUITE_P(
    Rows, Refused,
    ::testing::Values(
        Refusal{"<a {{ this }}>", "template: t.html:1:7: a print tag between attributes is ambiguous"},
        Refusal{"<a title=\"x\" {{ this }}>", "template: t.html:1:17: a print tag between attributes is ambiguous"},
        Refusal{"<{{ this }}>", "template: t.html:1:5: a print tag in a tag name is ambiguous"},
        Refusal{"<a href{{ this }}>", "template: t.html:1:11: a print tag in an attribute name is ambiguous"},
        Refusal{"<!-- {{ this }} -->", "template: t.html:1:9: a print tag inside an HTML comment is ambiguous"},
        Refusal{"<script>`{{ this }}`</script>", "template: t.html:1:13: a print tag inside a script template literal is ambiguous"},
        Refusal{"<scr{% if this %}{% end %}ipt>", "template: t.html:1:27: a template tag splits a tag name"},
        Refusal{"{% if this %}<p title=\"{% end %}x\">",
                "template: t.html:1:4: {% if %} branches end in different contexts: an attribute value in a double-quoted "
                "attribute and element text (no {% else %})"},
        Refusal{"<a {% if this %}href=\"x\"{% else %}title=\"{% end %}\">",
                "template: t.html:1:7: {% if %} branches end in different contexts: a start tag, between attributes and "
                "an attribute value in a double-quoted attribute"},
        Refusal{"{% for x in this %}<p title=\"{% end %}",
                "template: t.html:1:4: {% for %} body ends in an attribute value in a double-quoted attribute, not in "
                "element text where it began"},
        Refusal{"{% for x in this %}{% else %}<b{% end %}",
                "template: t.html:1:23: {% for %} {% else %} ends in a tag name, not in element text like the body"},
        Refusal{"<p title=\"x\"", "template: t.html:1:13: \"t.html\" ends in a start tag, between attributes, not in element text"},
        Refusal{"<script>x", "template: t.html:1:10: \"t.html\" ends in a script, where \"/\" divides of <script>, not in element text"},
        Refusal{"a\n{% include \"nope\" %}", "template: t.html:2:4: {% include %} of undefined template \"nope\""},
        // A srcdoc value is a document of its own: the text around the print inside it could put
        // the print in a tag or a script there, so no escaper fits every print.
        Refusal{"<iframe srcdoc=\"{{ this }}\">",
                "template: t.html:1:20: a print tag in a srcdoc attribute is ambiguous: its value is an HTML document"},
        Refusal{"<iframe SrcDoc='<script>{{ this }}</script>'>",
                "template: t.html:1:28: a print tag in a srcdoc attribute is ambiguous: its value is an HTML document"},
        Refusal{"<iframe srcdoc={{ this }}>",
                "template: t.html:1:19: a print tag in a srcdoc attribute is ambiguous: its value is an HTML document"},
        Refusal{"<iframe x:srcdoc=\"<p>{{ this }}\">",
                "template: t.html:1:25: a print tag in a srcdoc attribute is ambiguous: its value is an HTML document"}));

// Contexts need not be identical to meet. Just after an attribute name and between attributes are
// accepted as one, since the following text reads the same from both.
TEST(Refused, AllowsBranchesThatMeetAgain) {
  EXPECT_EQ(render("<input {% if this %}checked{% end %}>", Value::boolean(true)).out, "<input checked>");
  EXPECT_EQ(render("<li{% if this %} class=\"odd\"{% end %}>", Value::boolean(false)).out, "<li>");
  // Likewise before an unquoted value and inside it: the closing bracket ends the tag from either.
  EXPECT_EQ(render("<p title={% if this %}{{ this }}{% end %}>", Value::text("a b")).out, "<p title=a&#32;b>");
}

// makeSet succeeds here, so the error belongs to execution and not to parsing. A second execution
// has to report the same text instead of running the template half escaped.
TEST(Refused, KeepsTheErrorForLaterExecutions) {
  auto set = tmpl_test::makeSet({{"views/t.html", "{% define \"bad\" %}<a {{ this }}>{% end %}"}});
  auto first = tmpl_test::execute(*set, "bad", Value());
  auto again = tmpl_test::execute(*set, "bad", Value());
  EXPECT_EQ(first.error, "template: t.html:1:25: a print tag between attributes is ambiguous");
  EXPECT_EQ(again.error, first.error);
}

// A template that includes itself must end in the context it began in; otherwise each level of the
// recursion would hand a different context to the text after the include.
TEST(Refused, ARecursiveTemplateMustEndWhereItBegan) {
  auto set = tmpl_test::makeSet(
      {{"views/t.html",
        "{% define \"tree\" %}{% for x in this %}[{% include \"tree\" x %}]{% end %}{% end %}"
        "{% define \"bad\" %}{% if this %}{% include \"bad\" %}{% end %}<p title=\"{% end %}"}});
  // The nested value is a list holding an empty list and a list with one empty list. The first
  // item prints [] and the second wraps one more pair, giving [][[]].
  const Value leaf[] = {Value::list({})};
  const Value nested[] = {Value::list({}), Value::list(leaf)};
  EXPECT_EQ(tmpl_test::execute(*set, "tree", Value::list(nested)).out, "[][[]]");
  // The data is missing, so the if is false and the recursive include would not run. The refusal
  // still comes, because both paths are examined whatever the data.
  EXPECT_EQ(tmpl_test::execute(*set, "bad", Value()).error,
            "template: t.html:1:153: \"bad\" includes itself and ends in an attribute value in a double-quoted "
            "attribute, not in element text where it began");
}

}  // namespace
