// Lexer and parser errors with their whole texts, trimming, comments and name collisions.

#include <gtest/gtest.h>

#include "render_util.h"

namespace {

using tmpl::Value;
using tmpl_test::parseError;
using tmpl_test::render;

// Covers the step from text to a set of named templates, mostly through its failures. Each row of
// the error table is one malformed file and the full message it must give. The later tests build
// sets that succeed: they render small texts to show what trimming and comments remove, and define
// the same name twice to show which definition is kept. Parse messages carry a file name and a
// line but, unlike execution errors, no column.
struct ErrorRow {
  std::string text;
  std::string error;
};

class ParseErrors : public ::testing::TestWithParam<ErrorRow> {};

// Comparing the full message makes a change of wording or of line number fail here.
TEST_P(ParseErrors, HaveTheirWholeText) { EXPECT_EQ(parseError(GetParam().text), GetParam().error) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseErrors,
    ::testing::Values(
        ErrorRow{"a\n{{ x", "template: t.html:2: unclosed tag: missing }}"},
        ErrorRow{"{% if x", "template: t.html:1: unclosed tag: missing %}"},
        ErrorRow{"{{ x %}", "template: t.html:1: unexpected \"%}\" in a tag opened with \"{{\""},
        ErrorRow{"a {# x\n\n", "template: t.html:1: unclosed comment"},
        ErrorRow{"\n\n{% if x %}\n", "template: t.html:3: unclosed {% if %}: missing {% end %}"},
        ErrorRow{"{% if x %}{% for y in x %}{% end %}", "template: t.html:1: unclosed {% if %}: missing {% end %}"},
        ErrorRow{"{% define \"a\" %}", "template: t.html:1: unclosed {% define %}: missing {% end %}"},
        ErrorRow{"x\n{% end %}", "template: t.html:2: unexpected {% end %} outside any block"},
        ErrorRow{"{% else %}", "template: t.html:1: unexpected {% else %} outside any block"},
        ErrorRow{"{% if x %}\n{% define \"a\" %}{% end %}{% end %}",
                 "template: t.html:2: {% define %} inside {% if %} at line 1: definitions stand at the top level of a file"},
        ErrorRow{"{% define \"a\" %}{% define \"b\" %}{% end %}{% end %}",
                 "template: t.html:1: {% define %} inside {% define %} at line 1: definitions stand at the top level of a file"},
        ErrorRow{"{% define a %}{% end %}",
                 "template: t.html:1: unexpected \"a\" in {% define %}: a quoted template name was expected"},
        ErrorRow{"{% frobnicate %}", "template: t.html:1: unknown statement \"frobnicate\""},
        ErrorRow{"{% %}", "template: t.html:1: missing statement in {% %}"},
        ErrorRow{"{{ }}", "template: t.html:1: missing expression in {{ }}"},
        ErrorRow{"{{ \"abc }}", "template: t.html:1: unterminated string"},
        ErrorRow{"{{ \"a\\qb\" }}", "template: t.html:1: unknown escape \"\\\\q\" in a string"},
        ErrorRow{"{{ 99999999999999999999 }}", "template: t.html:1: integer 99999999999999999999 is out of range"},
        ErrorRow{"{{ a + b }}", "template: t.html:1: unexpected \"+\" in a tag"},
        ErrorRow{"{{ a b }}", "template: t.html:1: unexpected \"b\" in {{ }}"},
        ErrorRow{"{{ a and }}", "template: t.html:1: unexpected \"}}\" in {{ }}: an operand was expected"},
        ErrorRow{"{{ a == b == c }}", "template: t.html:1: comparisons do not chain: use parentheses"},
        ErrorRow{"{{ a[0 }}", "template: t.html:1: unexpected \"}}\" in an index: \"]\" was expected"},
        ErrorRow{"{{ len x }}", "template: t.html:1: unexpected \"x\" after len: \"(\" was expected"},
        ErrorRow{"{{ a. }}", "template: t.html:1: unexpected \"}}\" after \".\": a field name was expected"},
        ErrorRow{"{% if %}{% end %}", "template: t.html:1: missing condition in {% if %}"},
        ErrorRow{"{% if a %}{% else %}{% elif b %}{% end %}",
                 "template: t.html:1: {% elif %} after {% else %} in {% if %} at line 1"},
        ErrorRow{"{% for x y %}{% end %}", "template: t.html:1: unexpected \"y\" in {% for %}: \"in\" was expected"},
        ErrorRow{"{% for this in y %}{% end %}", "template: t.html:1: cannot use \"this\" as a loop variable"},
        ErrorRow{"{% for x in y %}{% elif z %}{% end %}", "template: t.html:1: {% elif %} in {% for %} at line 1"},
        ErrorRow{"{% include x %}",
                 "template: t.html:1: unexpected \"x\" in {% include %}: a quoted template name was expected"},
        ErrorRow{"{% define \"a\" %}x{% end %}\n{% define \"a\" %}y{% end %}",
                 "template: t.html:2: template: multiple definition of template \"a\""},
        ErrorRow{"text\n{% define \"t.html\" %}y{% end %}",
                 "template: t.html:2: template: multiple definition of template \"t.html\""}));

TEST(ParseErrors, NameTheFileByItsBaseName) {
  std::shared_ptr<const tmpl::Set> set;
  // One bad file fails the whole build, even though the other file is valid. The message drops the
  // directories: views/sub/bad.html is reported as bad.html.
  tmpl::Error e = tmpl::buildSet({{"views/ok.html", "fine"}, {"views/sub/bad.html", "\n{{"}}, set);
  EXPECT_EQ(e.text(), "template: bad.html:2: unclosed tag: missing }}");
  // set starts out null, so this shows that the failed build stored nothing in it.
  EXPECT_EQ(set, nullptr);
}

// A dash inside a delimiter removes the blanks on that side, line breaks included. In the second
// row the end tag has no closing dash, so the blank before c stays and the result is "ab c".
// Comment text is not read as tags, and closing braces inside a quoted string do not end the tag.
// Single braces are plain text.
TEST(Markup, TrimsAndComments) {
  struct Row {
    const char* text;
    const char* want;
  } rows[] = {
      {"a  \n {{- \"x\" -}} \t\r\n b", "axb"},
      {"a {%- if true -%} b {%- end %} c", "ab c"},
      {"a {#- note -#} b", "ab"},
      {"a{# {{ not a tag }} #}b", "ab"},
      {"a{# multi\nline #}b", "ab"},
      {"{{ \"}}\" }}", "}}"},
      {"{ {x} } {", "{ {x} } {"},
      {"{#-#}x", "x"},
  };
  for (const Row& r : rows) {
    auto got = render(r.text);
    // Checked first, so that a parse failure shows its message and not just an output mismatch.
    EXPECT_EQ(got.error, "") << r.text;
    EXPECT_EQ(got.out, r.want) << r.text;
  }
}

// A body of blanks and comments counts as empty and gives way to the other definition in either
// order: x has the empty one first, y has it last. Two non-empty bodies in one file are an error
// instead, as the error table shows.
TEST(Collisions, WithinAFileANonEmptyDefinitionWins) {
  auto set = tmpl_test::makeSet(
      {{"views/a.html",
        "{% define \"x\" %} {# nothing #}\n{% end %}{% define \"x\" %}X{% end %}"
        "{% define \"y\" %}Y{% end %}{% define \"y\" %} \n {% end %}"}});
  EXPECT_EQ(tmpl_test::execute(*set, "x", Value()).out, "X");
  EXPECT_EQ(tmpl_test::execute(*set, "y", Value()).out, "Y");
}

// The order of the files matters: index from b.html replaces the one from a.html without an error.
// The blank form in b.html does not replace F1, so a later file can't clear an earlier template by
// defining it empty.
TEST(Collisions, AcrossFilesALaterNonEmptyDefinitionWins) {
  auto set = tmpl_test::makeSet({
      {"views/a.html", "{% define \"index\" %}A{% end %}{% define \"form\" %}F1{% end %}"},
      {"views/b.html", "{% define \"index\" %}B{% end %}{% define \"form\" %}  {% end %}{% define \"new\" %}{% end %}"},
  });
  // The first file given supplies the root, named by its base name.
  EXPECT_EQ(set->root(), "a.html");
  EXPECT_EQ(tmpl_test::execute(*set, "index", Value()).out, "B");
  EXPECT_EQ(tmpl_test::execute(*set, "form", Value()).out, "F1");
  // An empty body still defines its name when nothing else does.
  EXPECT_TRUE(set->contains("new"));
  EXPECT_TRUE(set->contains("b.html"));
  // A file's template keeps its extension; the bare stem is not a name.
  EXPECT_FALSE(set->contains("b"));
  auto empty = tmpl_test::execute(*set, "new", Value());
  // An empty template that is defined renders nothing without an error, whereas an unknown name
  // fails with "is undefined".
  EXPECT_EQ(empty.error, "");
  EXPECT_EQ(empty.out, "");
  // b.html holds only definitions: its own template is empty and renders nothing.
  EXPECT_EQ(tmpl_test::execute(*set, "b.html", Value()).out, "");
}

TEST(Names, UndefinedAndIncompleteTexts) {
  auto set = tmpl_test::makeSet({{"views/a.html", "x"}});
  EXPECT_EQ(tmpl_test::execute(*set, "index", Value()).error, "template: \"index\" is undefined");
  // The quotes and the line break in the name come out escaped, which keeps the message on one
  // line.
  EXPECT_EQ(tmpl_test::execute(*set, "a \"b\"\n", Value()).error, "template: \"a \\\"b\\\"\\n\" is undefined");
  // The error is built directly here; no template is run to provoke it.
  EXPECT_EQ(tmpl::incompleteError("form").text(), "template: \"form\" is an incomplete template");
}

}  // namespace
