// The context machine: where template text leaves the context, one row per line, and joins.

#include <gtest/gtest.h>

#include "template/context.h"

namespace tmpl {
namespace {

using S = State;
using D = Delim;

// Runs literal template text through `afterText` and checks the context it ends in, then checks
// how `join` merges the contexts of two branches. A `TextRow` pairs a text with the wanted end
// context, and the parameterized test starts each row from a default `Context`. Wanted contexts
// name just the fields that differ from the defaults, so changing a default in `Context` shifts
// many expectations at once. The plain tests cover what rows can't: starts in the middle of a tag,
// faults, and joins.
struct TextRow {
  const char* text;
  Context want;
};

class AfterText : public ::testing::TestWithParam<TextRow> {};

TEST_P(AfterText, EndsInContext) {
  // Not checked here: a fault makes `afterText` return `S::error`, which no row wants, so a
  // faulting row fails on the context comparison.
  TextFault fault;
  Context got = afterText(Context{}, GetParam().text, fault);
  // Compares the descriptions first because they make a readable failure message; the `==` below
  // compares the contexts themselves.
  EXPECT_EQ(describe(got), describe(GetParam().want)) << GetParam().text;
  EXPECT_TRUE(got == GetParam().want) << GetParam().text;
}

// `slash` records what a following `/` would mean. Right after `<script>` or `x = ` an operand is
// due, so a slash starts a regular expression.
constexpr Context kScript{.state = S::js, .slash = JsSlash::regexp, .element = Element::script};
// After an operand such as `a`, `f(x)` or `x++` a slash divides, so `x / ` goes back to script
// text while `x = /` enters a regular expression.
constexpr Context kScriptDiv{.state = S::js, .slash = JsSlash::divOp, .element = Element::script};
constexpr Context kStyle{.state = S::css, .element = Element::style};

// Many rows differ by one detail that decides the result. `a < b` stays text because a blank
// follows the `<`, while `x<` may still become a tag. `x++ ` leaves a division slash, `x + ` a
// regexp one. A comment keeps the slash meaning from before it, so `x = 1 // c` and a newline end
// as `x = 1` does. `</script>` closes the element even inside a string, but `</scripts>` does not,
// as its name goes on. In `/[/]` the slash within the class does not end the regular expression.
INSTANTIATE_TEST_SUITE_P(
    Rows, AfterText,
    ::testing::Values(
        TextRow{"plain text", {}},
        TextRow{"<p>", {}},
        TextRow{"a < b", {}},
        TextRow{"<!doctype html>", {}},
        TextRow{"x<", {.state = S::tagName}},
        TextRow{"<p", {.state = S::tagName}},
        TextRow{"<p ", {.state = S::tag}},
        TextRow{"<p title", {.state = S::attrName}},
        TextRow{"<p title ", {.state = S::afterName}},
        TextRow{"<p title=", {.state = S::beforeValue}},
        TextRow{"<p title=\"", {.state = S::attr, .delim = D::doubleQuote}},
        TextRow{"<p title='", {.state = S::attr, .delim = D::singleQuote}},
        TextRow{"<p title=x", {.state = S::attr, .delim = D::spaceOrTagEnd}},
        TextRow{"<p title=\"x\">", {}},
        TextRow{"<input value=a>", {}},
        TextRow{"<p title=\"x\" ", {.state = S::tag}},
        TextRow{"<a href=\"", {.state = S::url, .delim = D::doubleQuote}},
        TextRow{"<a HREF='/x", {.state = S::url, .delim = D::singleQuote, .urlPart = UrlPart::preQuery}},
        TextRow{"<a href=\"/x?", {.state = S::url, .delim = D::doubleQuote, .urlPart = UrlPart::queryOrFrag}},
        TextRow{"<a href=\"#", {.state = S::url, .delim = D::doubleQuote, .urlPart = UrlPart::queryOrFrag}},
        TextRow{"<img data-url=", {.state = S::beforeValue, .attr = AttrKind::url}},
        TextRow{"<form action=", {.state = S::beforeValue, .attr = AttrKind::url}},
        TextRow{"<a xlink:href=\"", {.state = S::url, .delim = D::doubleQuote}},
        TextRow{"<svg xmlns:on=", {.state = S::beforeValue, .attr = AttrKind::url}},
        TextRow{"<iframe srcdoc=\"<p title='", {.state = S::srcdoc, .delim = D::doubleQuote}},
        TextRow{"<a onclick=\"", {.state = S::js, .delim = D::doubleQuote, .slash = JsSlash::regexp}},
        TextRow{"<a style='", {.state = S::css, .delim = D::singleQuote}},
        TextRow{"<script>", kScript},
        TextRow{"<script src=\"a.js\">", kScript},
        TextRow{"<script>a", kScriptDiv},
        TextRow{"<script>f(x)", kScriptDiv},
        TextRow{"<script>x = ", kScript},
        TextRow{"<script>return ", kScript},
        TextRow{"<script>x++ ", kScriptDiv},
        TextRow{"<script>x + ", kScript},
        TextRow{"<script>a = \"", {.state = S::jsDqStr, .element = Element::script}},
        TextRow{"<script>a = 'it\\'s", {.state = S::jsSqStr, .element = Element::script}},
        TextRow{"<script>a = \"x\"", kScriptDiv},
        TextRow{"<script>`", {.state = S::jsTmplLit, .element = Element::script}},
        TextRow{"<script>x = /", {.state = S::jsRegexp, .element = Element::script}},
        TextRow{"<script>x = /[/]", {.state = S::jsRegexp, .element = Element::script}},
        TextRow{"<script>x = /a/", kScriptDiv},
        TextRow{"<script>x / ", kScript},
        TextRow{"<script>x = 1 // ", {.state = S::jsLineCmt, .slash = JsSlash::divOp, .element = Element::script}},
        TextRow{"<script>x = 1 // c\n", kScriptDiv},
        TextRow{"<script>/* ", {.state = S::jsBlockCmt, .slash = JsSlash::regexp, .element = Element::script}},
        TextRow{"<script>a</script>", {}},
        TextRow{"<script>\"</script>", {}},
        TextRow{"<script>a</SCRIPT >", {}},
        TextRow{"<script>\"</scripts>\"", kScriptDiv},
        TextRow{"<style>", kStyle},
        TextRow{"<style>p { color: ", kStyle},
        TextRow{"<style>p { background: url(", {.state = S::cssUrl, .element = Element::style}},
        TextRow{"<style>p { background: URL( \"", {.state = S::cssDqUrl, .element = Element::style}},
        TextRow{"<style>p { background: url('/a?", {.state = S::cssSqUrl, .urlPart = UrlPart::queryOrFrag, .element = Element::style}},
        TextRow{"<style>p { background: url(/a) ", kStyle},
        TextRow{"<style>p { content: \"", {.state = S::cssDqStr, .element = Element::style}},
        TextRow{"<style>/* ", {.state = S::cssCmt, .element = Element::style}},
        TextRow{"<style>p{}</style>", {}},
        TextRow{"<title>", {.state = S::rcdata, .element = Element::title}},
        TextRow{"<textarea><b>", {.state = S::rcdata, .element = Element::textarea}},
        TextRow{"<title>x</title>", {}},
        TextRow{"<!-- ", {.state = S::htmlCmt}},
        TextRow{"<!-- <p> -->", {}},
        TextRow{"</div", {.state = S::tagName}},
        TextRow{"</div>", {}}));

TEST(AfterText, FaultsWhereATagSplitsAName) {
  TextFault fault;
  // Stands for text like `<scr`, a template tag, then `ipt>`. The name would continue at the very
  // first byte, hence offset 0.
  Context c = afterText(Context{.state = S::tagName}, "ipt>", fault);
  EXPECT_EQ(c.state, S::error);
  EXPECT_EQ(fault.offset, 0u);
  EXPECT_EQ(fault.what, "a template tag splits a tag name");
  c = afterText(Context{}, "<p>x</p><a ", fault);
  // The same split within an attribute name, as in `<a h`, a template tag, then `ref=`. Neither
  // half shows the whole name, so its kind could not be judged from one piece.
  c = afterText(Context{.state = S::attrName}, "ref=", fault);
  EXPECT_EQ(c.state, S::error);
  EXPECT_EQ(fault.what, "a template tag splits an attribute name");
}

TEST(Join, AllowsPlacesThatTheNextTagWouldStartAnyway) {
  const Context text{};
  const Context tag{.state = S::tag};
  const Context name{.state = S::attrName};
  // Differs from `name` in the attribute kind alone, which is what turns the accepted join with
  // `tag` into an error below.
  const Context urlName{.state = S::attrName, .attr = AttrKind::url};
  const Context before{.state = S::beforeValue};
  const Context unquoted{.state = S::attr, .delim = D::spaceOrTagEnd};
  EXPECT_TRUE(join(text, text) == text);
  EXPECT_TRUE(join(tag, name) == name);    // <input {% if c %}checked{% end %}>
  // The same pair the other way round: the result must not depend on which branch comes first.
  EXPECT_TRUE(join(name, tag) == name);
  EXPECT_TRUE(join(before, unquoted) == unquoted);  // <p title={% if c %}x{% end %}>
  EXPECT_TRUE(join(Context{.state = S::tagName}, tag) == tag);  // <li{% if c %} class=x{% end %}>
  // An unfinished name of URL kind can't be merged with a branch that has no name, since the value
  // after it would be escaped differently.
  EXPECT_EQ(join(tag, urlName).state, S::error);
  // One branch has opened a tag and the other has not, so the text that follows would mean two
  // different things.
  EXPECT_EQ(join(text, tag).state, S::error);
  // Both branches are inside the same quoted URL, but one is already past a `?` or `#`. A print
  // tag after them would need URL filtering and normalizing in one case and query escaping in the
  // other, so there is no common context.
  EXPECT_EQ(join(Context{.state = S::url, .delim = D::doubleQuote},
                 Context{.state = S::url, .delim = D::doubleQuote, .urlPart = UrlPart::queryOrFrag})
                .state,
            S::error);
}

}  // namespace
}  // namespace tmpl
