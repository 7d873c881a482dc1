// Execution: truth, expressions, loops, includes and execution errors with their texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_util.h"

namespace {

using tmpl::MapEntry;
using tmpl::RecordType;
using tmpl::Value;
using tmpl_test::render;

// A record's values are given in the order of its type's field names, so reordering these names
// means reordering the value lists passed to arena_.record in PageFixture.
constexpr std::string_view kEntryFields[] = {"Name", "Message", "Id"};
constexpr RecordType kEntry{"Entry", kEntryFields};
constexpr std::string_view kDataFields[] = {"Entries"};
constexpr RecordType kData{"Data", kDataFields};
constexpr std::string_view kFormFields[] = {"Values", "Errors"};
constexpr RecordType kForm{"FormData", kFormFields};
constexpr std::string_view kPageFields[] = {"Data", "Form"};
constexpr RecordType kPage{"Page", kPageFields};

// A page with two entries and a form whose Values hold three keys.
class PageFixture : public ::testing::Test {
 protected:
  // The page is built from the inside out: rows and map entries are filled first, then wrapped as
  // list and map values, then placed in records. Ann's message holds a less-than sign that must
  // come out escaped, and Bob's is empty text.
  PageFixture() {
    auto entries = arena_.values(2);
    entries[0] = arena_.record(kEntry, {Value::text("Ann"), Value::text("hi <3"), Value::integer(1)});
    entries[1] = arena_.record(kEntry, {Value::text("Bob"), Value::text(""), Value::integer(2)});
    // The keys are stored out of order. Loops expects them back in byte order as B, a, name, since
    // uppercase B (0x42) sorts before lowercase a (0x61).
    auto values = arena_.entries(3);
    values[0] = {"name", Value::text("Cy")};
    values[1] = {"B", Value::text("upper")};
    values[2] = {"a", Value::text("lower")};
    // Errors is an empty map: a lookup in it gives a missing value, and a loop over it takes the
    // else branch.
    page_ = arena_.record(kPage, {arena_.record(kData, {Value::list(entries)}),
                                  arena_.record(kForm, {Value::map(values), Value::map({})})});
  }
  tmpl_test::Rendered run(std::string text) { return render(std::move(text), page_); }

  // Declared before page_, so it is destroyed after the value that was built from it.
  tmpl::ValueArena arena_;
  Value page_;
};

// Zero and emptiness decide the truth of integers, text, lists and maps, while a record is true
// even with no fields. The text "0" is true because it is not empty; it isn't read as a number.
TEST(Truth, OfEveryKind) {
  // The single item is itself a false value, and so is the one in the map entry below. Both
  // containers must still be true, because their size counts and not what they hold.
  const Value one[] = {Value()};
  MapEntry entry[] = {{"k", Value()}};
  const RecordType empty{"Empty", {}};
  struct Row {
    Value v;
    bool want;
  } rows[] = {
      {Value(), false},
      {Value::boolean(false), false},
      {Value::boolean(true), true},
      {Value::integer(0), false},
      {Value::integer(-1), true},
      {Value::text(""), false},
      {Value::text("0"), true},
      {Value::list({}), false},
      {Value::list(one), true},
      {Value::map({}), false},
      {Value::map(entry), true},
      {Value::record(empty, {}), true},
  };
  for (const Row& r : rows) {
    // The elif branch prints F for a false value, so one of the two letters comes out either way
    // and empty output can't pass for false.
    auto got = render("{% if this %}T{% elif true %}F{% end %}", r.v);
    EXPECT_EQ(got.out, r.want ? "T" : "F") << static_cast<int>(r.v.kind());
  }
}

// "and" and "or" give back one of their operands, not a boolean: 0 or 5 prints 5, 3 or 5 prints 3.
// They also stop early: this.Nope would be an execution error, so "true or this.Nope" passes only
// if the right side is left unevaluated.
TEST_F(PageFixture, Expressions) {
  // "not" binds looser than ==, so "not 1 == 2" is not (1 == 2), which is true. Values of
  // different kinds are unequal, two missing values are equal, and len of text counts bytes: h
  // plus the two bytes of é gives 3.
  struct Row {
    const char* text;
    const char* want;
  } rows[] = {
      {"{{ Data.Entries[1].Name }}", "Bob"},
      {"{{ this.Data.Entries[0].Id }}", "1"},
      {"{{ this[\"Data\"].Entries[0][\"Message\"] }}", "hi &lt;3"},
      {"{{ len(Data.Entries) }} {{ len(\"h\xC3\xA9\") }} {{ len(Form.Values) }}", "2 3 3"},
      {"{{ Form.Values.name }}|{{ Form.Values[\"a\"] }}|{{ Form.Values.missing }}|", "Cy|lower||"},
      {"{{ Form.Errors.name or \"none\" }}", "none"},
      {"{{ \"a\" and \"b\" }}|{{ \"\" and \"b\" }}|{{ 0 or 5 }}|{{ 3 or 5 }}", "b||5|3"},
      {"{{ not 0 }} {{ not \"x\" }}", "true false"},
      {"{{ 1 == \"1\" }} {{ 1 == 1 }} {{ \"a\" != \"b\" }} {{ Form.Values.x == Form.Errors.y }}", "false true true true"},
      {"{{ not 1 == 2 }} {{ (1 == 1) == true }}", "true true"},
      {"{{ Data.Entries[0] == Data.Entries[0] }} {{ Data.Entries[0] == Data.Entries[1] }}", "true false"},
      {"{{ false and this.Nope }} {{ true or this.Nope }}", "false true"},
      {"{{ \"q\\\"b\\\\s\\tt\\n\" }}", "q&#34;b\\s\tt\n"},
      // Zero first, then the same integer printed again and different ones in turn.
      {"{{ 0 }}{{ 0 }} {{ 12 }}{{ Data.Entries[0].Id }}{{ Data.Entries[0].Id }}{{ Data.Entries[1].Id }}{{ 1 }}",
       "00 121121"},
  };
  for (const Row& r : rows) {
    auto got = run(r.text);
    EXPECT_EQ(got.error, "") << r.text;
    EXPECT_EQ(got.out, r.want) << r.text;
  }
}

// With one loop variable, a map gives its values; with two, key and value. A list gives index and
// item, counting from 0.
TEST_F(PageFixture, Loops) {
  // A loop variable hides an outer name only until its end tag. In the last row Data is each entry
  // in turn and prints 1 and 2, then it is the page's field again and its list has length 2, hence
  // "122".
  struct Row {
    const char* text;
    const char* want;
  } rows[] = {
      {"{% for e in Data.Entries %}{{ e.Name }};{% end %}", "Ann;Bob;"},
      {"{% for i, e in Data.Entries %}{{ i }}={{ e.Id }} {% end %}", "0=1 1=2 "},
      {"{% for k, v in Form.Values %}{{ k }}={{ v }} {% end %}", "B=upper a=lower name=Cy "},
      {"{% for v in Form.Values %}{{ v }} {% end %}", "upper lower Cy "},
      {"{% for e in Form.Errors %}x{% else %}none{% end %}", "none"},
      {"{% for e in Data.Entries %}{% for e in Data.Entries %}{{ e.Id }}{% end %}{{ e.Name }} {% end %}", "12Ann 12Bob "},
      {"{% for Data in Data.Entries %}{{ Data.Id }}{% end %}{{ len(Data.Entries) }}", "122"},
  };
  for (const Row& r : rows) {
    auto got = run(r.text);
    EXPECT_EQ(got.error, "") << r.text;
    EXPECT_EQ(got.out, r.want) << r.text;
  }
}

// One read site meets records of several types: each is read by its own field order, and a
// type without the field fails even after other types had it.
TEST(FieldReads, FollowTheRecordTypeOfEachValue) {
  // Id sits in slot 1 of type A but slot 0 of B and C, and Name in slot 0 of A but slot 1 of B. A
  // slot remembered from the previous item would print the wrong value.
  constexpr std::string_view nameFirst[] = {"Name", "Id"};
  constexpr std::string_view idFirst[] = {"Id", "Name"};
  constexpr std::string_view idOnly[] = {"Id"};
  const RecordType a{"A", nameFirst}, b{"B", idFirst}, c{"C", idOnly};
  tmpl::ValueArena arena;
  // A comes back after B, so the read site has to switch both ways before C arrives without a
  // Name.
  auto items = arena.values(4);
  items[0] = arena.record(a, {Value::text("a1"), Value::integer(1)});
  items[1] = arena.record(b, {Value::integer(2), Value::text("b2")});
  items[2] = arena.record(a, {Value::text("a3"), Value::integer(3)});
  items[3] = arena.record(c, {Value::integer(4)});
  auto got = render("{% for e in this %}{{ e.Id }}={{ e.Name }} {% end %}", Value::list(items));
  // The output written before the failure stays: C's Id and the equals sign are there, and the
  // loop stops at e.Name, which begins at column 34.
  EXPECT_EQ(got.out, "1=a1 2=b2 3=a3 4=");
  EXPECT_EQ(got.error, "template: t.html:1:34: executing \"t.html\" at <e.Name>: record C has no field Name");
}

// An execution appends after what the buffer holds, and a page of many kilobytes comes out
// whole however its pieces fall: text, values through the escaping table, and values through
// the escapers that write to the buffer their own way. Each item alone, rendered into a
// buffer of its own, is the reference.
TEST(Output, AppendsAPageOfManyPiecesWhole) {
  auto set = tmpl_test::makeSet({{"views/t.html",
                                   "{% define \"all\" %}{% for e in this %}{% include \"one\" e %}{% end %}{% end %}"
                                   "{% define \"one\" %}<p title=\"{{ Text }}\">{{ N }}{{ Text }}</p>"
                                   "<script>var s = \"{{ Text }}\", v = {{ N }};</script>"
                                   "<a href=\"/x?q={{ Text }}\">{{ N }}</a>\n{% end %}"}});
  // Stops here on a null set, since the set is dereferenced below.
  ASSERT_TRUE(set);
  constexpr std::string_view fields[] = {"Text", "N"};
  const RecordType type{"Item", fields};
  // The third text grows when escaped: each less-than sign becomes four bytes in HTML, so 5000 of
  // them become 20000 in one print.
  const std::string texts[] = {"plain", "<b> & \"q\"", std::string(5000, '<'), "a b/c"};
  tmpl::ValueArena arena;
  auto items = arena.values(400);
  // The same prefix starts both buffers, so an execution that cleared or overwrote its buffer
  // would differ from the reference.
  std::string want = "kept";
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i] = arena.record(type, {Value::text(texts[i % 4]), Value::integer(static_cast<std::int64_t>(i))});
    auto one = tmpl_test::execute(*set, "one", items[i]);
    ASSERT_EQ(one.error, "");
    want += one.out;
  }
  std::string out = "kept";
  // Called on the set directly, because the execute helper starts from an empty buffer and
  // couldn't show that the prefix survives.
  tmpl::Error e = set->execute("all", Value::list(items), out);
  EXPECT_FALSE(e) << e.text();
  // The sizes are compared first, and the contents through a plain boolean, so that a mismatch
  // doesn't print megabytes of page.
  ASSERT_EQ(out.size(), want.size());
  EXPECT_TRUE(out == want);
}

// Each row also fixes the output kept from before the failure. Positions are line and column
// counted from 1 and point at the expression, not its tag: in the first row "ab" and the opening
// braces with their space take columns 1 to 5, so this.Nope is at 6.
TEST_F(PageFixture, ExecutionErrors) {
  struct Row {
    const char* text;
    const char* out;
    const char* error;
  } rows[] = {
      {"ab{{ this.Nope }}", "ab", "template: t.html:1:6: executing \"t.html\" at <this.Nope>: record Page has no field Nope"},
      {"x\n  <p>{{ Data.Entries[0].Name.first }}</p>", "x\n  <p>",
       "template: t.html:2:9: executing \"t.html\" at <Data.Entries[0].Name.first>: can't read field first of text"},
      {"{{ Data.Entries[2] }}", "",
       "template: t.html:1:4: executing \"t.html\" at <Data.Entries[2]>: index 2 out of range: the list has 2 items"},
      {"{{ Data.Entries[\"x\"] }}", "", "template: t.html:1:4: executing \"t.html\" at <Data.Entries[\"x\"]>: can't index list with text"},
      {"{{ len(1) }}", "", "template: t.html:1:4: executing \"t.html\" at <len(1)>: len of integer"},
      {"{% for x in Data %}{% end %}", "", "template: t.html:1:13: executing \"t.html\" at <Data>: can't iterate over record Data"},
      {"{% for x in Form.Values.nope %}{% end %}", "",
       "template: t.html:1:13: executing \"t.html\" at <Form.Values.nope>: can't iterate over missing"},
      {"{% if  (Nope) %}{% end %}", "", "template: t.html:1:8: executing \"t.html\" at <(Nope)>: record Page has no field Nope"},
      {"{{ Data.Entries }}", "", "template: t.html:1:4: executing \"t.html\" at <Data.Entries>: can't print list outside a script"},
      {"{{ Form.Values }}", "", "template: t.html:1:4: executing \"t.html\" at <Form.Values>: can't print map outside a script"},
  };
  for (const Row& r : rows) {
    auto got = run(r.text);
    EXPECT_EQ(got.error, r.error) << r.text;
    EXPECT_EQ(got.out, r.out) << r.text;
  }
}

// The two files form one set, so index in a.html can include count from b.html. The value after
// the included name becomes the data of that template, which is why entry can read Id and Name
// directly.
TEST_F(PageFixture, Includes) {
  auto set = tmpl_test::makeSet({
      {"views/a.html",
       "{% define \"index\" %}<ul>{% for e in Data.Entries %}{% include \"entry\" e %}{% end %}</ul>"
       "{% include \"count\" Data %}{% end %}"
       "{% define \"entry\" %}<li id=\"e{{ Id }}\">{{ Name }}</li>{% end %}"},
      {"views/b.html",
       "{% define \"count\" %}{{ len(Entries) }}{% end %}"
       "{% define \"leaky\" %}{% for e in Data.Entries %}{% include \"sees\" %}{% end %}{% end %}"
       "{% define \"sees\" %}{{ e }}{% end %}"
       "{% define \"deep\" %}{% include \"deep\" %}{% end %}"},
  });
  EXPECT_EQ(tmpl_test::execute(*set, "index", page_).out, "<ul><li id=\"e1\">Ann</li><li id=\"e2\">Bob</li></ul>2");
  // Loop variables belong to their template; the included one sees only its data.
  EXPECT_EQ(tmpl_test::execute(*set, "leaky", page_).error,
            "template: b.html:1:155: executing \"sees\" at <e>: can't read field e of missing");
  // The template includes itself with no condition, so the nesting limit is what ends the run, as
  // an ordinary error instead of an exhausted stack.
  EXPECT_EQ(tmpl_test::execute(*set, "deep", Value()).error,
            "template: b.html:1:190: executing \"deep\" at <include \"deep\">: nesting deeper than 1000 levels of blocks, expressions and includes");
}

}  // namespace
