// Nesting bounds: parsing, analysing and executing deep templates end in the engine's own
// error, never in a stack overflow, while templates within the bounds work.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "render_util.h"

namespace {

using tmpl::Value;

// Builds templates of extreme depth by repeating short pieces of text and compares the outcome
// with an exact error message, or with an empty string for success. `ParseRow` cases stop at the
// parser, which bounds expressions and blocks separately. `RunRow` cases load a set of files and
// execute the definition `r` on deeply nested lists, which reaches the bound shared by blocks,
// expressions and includes. Messages carry line and column, so editing a row's text can move the
// expected position.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string nestedIfs(int n, std::string_view inside) {
  return repeat("{% if true %}", n) + std::string(inside) + repeat("{% end %}", n);
}

// `what` only labels a failure, because the texts themselves can run to many thousands of
// characters.
struct ParseRow {
  std::string what;
  std::string text;
  std::string error;  // empty: it parses
};

class ParseDepth : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseDepth, IsBounded) { EXPECT_EQ(tmpl_test::parseError(GetParam().text), GetParam().error) << GetParam().what; }

// The innermost operand takes a level too: 99 parentheses around `x` make 100 levels and parse,
// 100 parentheses make 101 and fail.
const std::string kExprError = "template: t.html:1: expression nests deeper than 100 levels";
// Blocks have their own count, in which plain text inside takes no level: 100 nested ifs parse and
// 101 do not.
const std::string kBlockError = "template: t.html:1: blocks nest deeper than 100 levels";

// The 4000 parentheses are never closed, yet the depth error is wanted: the bound must stop the
// parser before it gets to the missing ends. For chains, 99 times ` or x` after the first `x`
// gives 100 operands, the longest that fits.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseDepth,
    ::testing::Values(
        ParseRow{"4000 parentheses", "{{ " + repeat("(", 4000) + "x }}", kExprError},
        ParseRow{"99 parentheses", "{{ " + repeat("(", 99) + "x" + repeat(")", 99) + " }}", ""},
        ParseRow{"100 parentheses", "{{ " + repeat("(", 100) + "x" + repeat(")", 100) + " }}", kExprError},
        ParseRow{"indexes inside indexes", "{{ " + repeat("x[", 200) + "0" + repeat("]", 200) + " }}", kExprError},
        ParseRow{"len inside len", "{{ " + repeat("len(", 200) + "x" + repeat(")", 200) + " }}", kExprError},
        ParseRow{"99 nots", "{{ " + repeat("not ", 99) + "x }}", ""},
        ParseRow{"5000 nots", "{{ " + repeat("not ", 5000) + "x }}", kExprError},
        // Chains build a tree as deep as they are long without recursing in the parser.
        ParseRow{"an or chain of 100", "{{ x" + repeat(" or x", 99) + " }}", ""},
        ParseRow{"an or chain of 100000", "{{ x" + repeat(" or x", 100000) + " }}", kExprError},
        ParseRow{"an and chain in a condition", "{% if x" + repeat(" and x", 5000) + " %}{% end %}", kExprError},
        ParseRow{"a field chain", "{{ x" + repeat(".a", 5000) + " }}", kExprError},
        ParseRow{"an index chain", "{{ x" + repeat("[0]", 5000) + " }}", kExprError},
        ParseRow{"100 ifs", nestedIfs(100, "x"), ""},
        ParseRow{"101 ifs", nestedIfs(101, "x"), kBlockError},
        ParseRow{"4000 fors in a definition",
                 "{% define \"a\" %}" + repeat("{% for x in y %}", 4000) + repeat("{% end %}", 4000) + "{% end %}",
                 kBlockError},
        ParseRow{"ifs in elses", repeat("{% if a %}{% else %}", 150) + repeat("{% end %}", 150), kBlockError}));

struct RunRow {
  std::string what;
  std::vector<tmpl::SourceFile> files;
  std::string error;  // empty: it renders
};

class RunDepth : public ::testing::TestWithParam<RunRow> {};

// Lists inside lists, 150 deep: [[[...[]...]]].
Value nestedLists() {
  // Static, so the cells that the spans point into outlive the returned value. The vector gets its
  // full size at once, so no growth moves them.
  static const std::vector<Value> cells = [] {
    std::vector<Value> v(150);
    // Cell i is a list whose one element is cell i-1. The span refers to the cell itself, and
    // `v[0]` becomes the empty list after the loop.
    for (std::size_t i = 1; i < v.size(); ++i) v[i] = Value::list(std::span(&v[i - 1], 1));
    v[0] = Value::list({});
    return v;
  }();
  return cells.back();
}

TEST_P(RunDepth, IsBounded) {
  auto set = tmpl_test::makeSet(GetParam().files);
  // Stops here if the files don't load, as `*set` is dereferenced next. Analysis errors are not
  // caught at this point; they arrive in `r.error`.
  ASSERT_TRUE(set);
  auto r = tmpl_test::execute(*set, "r", nestedLists());
  EXPECT_EQ(r.error, GetParam().error) << GetParam().what;
}

// A chain of `n` templates, each including the next inside 99 loops: each is analysed once in
// its context, so the analysis itself nests n * 100 deep.
std::vector<tmpl::SourceFile> chain(int n) {
  std::string text;
  // The loops walk `this`, not `x`. The outermost list has one element, so each loop runs its body
  // once and 99 of them multiply no work.
  std::string loops = repeat("{% for x in this %}", 99), ends = repeat("{% end %}", 99);
  for (int t = 0; t < n; ++t)
    text += "{% define \"" + (t ? "d" + std::to_string(t) : std::string("r")) + "\" %}" + loops + "{% include \"d" +
            std::to_string(t + 1) + "\" this %}" + ends + "{% end %}";
  // The last definition ends the chain: `chain(2)` makes `r`, which includes `d1`, which includes
  // `d2`, which holds just a dot.
  text += "{% define \"d" + std::to_string(n) + "\" %}.{% end %}";
  return {{"views/t.html", text}};
}

// Each template in a chain costs 99 loops and one include, so 9 of them nest 900 deep and pass.
// With 11, the first ten use up 1000 levels, and column 28232 is the first loop of `d10`, the
// eleventh. The mutual includes cost 76 levels a turn: 13 turns make 988, and the 13th if of the
// next turn goes over, at column 179. The tree takes three levels per list, about 450 in all, and
// ends by itself at the empty list.
INSTANTIATE_TEST_SUITE_P(
    Rows, RunDepth,
    ::testing::Values(
        RunRow{"an include inside 150 ifs, in 2 files",
               {{"views/t.html", "{% define \"r\" %}" + nestedIfs(75, "{% include \"s\" this %}") + "{% end %}"},
                {"views/u.html", "{% define \"s\" %}" + nestedIfs(75, "{% include \"r\" this %}") + "{% end %}"}},
               "template: u.html:1:179: executing \"s\" at <true>: nesting deeper than 1000 levels of blocks, "
               "expressions and includes"},
        RunRow{"self-inclusion inside 99 loops",
               {{"views/t.html", "{% define \"r\" %}" + repeat("{% for x in this %}", 99) + "{% include \"r\" this %}" +
                                     repeat("{% end %}", 99) + "{% end %}"}},
               "template: t.html:1:29: executing \"r\" at <this>: nesting deeper than 1000 levels of blocks, "
               "expressions and includes"},
        RunRow{"self-inclusion beside a deep expression",
               {{"views/t.html", "{% define \"r\" %}{{ " + repeat("not ", 99) + "this }}{% include \"r\" this %}{% end %}"}},
               "template: t.html:1:20: executing \"r\" at <" + repeat("not ", 99) +
                   "this>: nesting deeper than 1000 levels of blocks, expressions and includes"},
        RunRow{"a tree 150 levels deep",
               {{"views/t.html", "{% define \"r\" %}[{% for x in this %}{% if true %}{% include \"r\" x %}{% end %}{% end %}]{% end %}"}},
               ""},
        RunRow{"a chain of 9 deep templates", chain(9), ""},
        RunRow{"a chain of 11 deep templates", chain(11),
               "template: t.html:1:28232: nesting deeper than 1000 levels of blocks and includes"}));

}  // namespace
