// Loading views/*.html: which entries are taken, in what order, and every way loading fails.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmd/main/templates.h"
#include "template/template.h"
#include "view_dir.h"

namespace guestbook {
namespace {

using views_test::ViewDir;

// One text serves every way of finding nothing: no folder, an empty one, no matching names, or a
// plain file in the folder's place.
constexpr const char* kNoMatch = "template: pattern matches no files: `views/*.html`";

// The load's error text, or "" with `out` set.
std::string load(std::shared_ptr<const Templates>& out) { return loadTemplates("views", out).text(); }

// Folds both outcomes into one string. On an error, whatever was written before it is dropped.
std::string render(const Templates& t, std::string_view name) {
  std::string out;
  tmpl::Error e = t.templates->execute(name, tmpl::Value(), out);
  return e ? "error: " + e.text() : out;
}

TEST(Loading, FailsWhenNothingMatches) {
  ViewDir none;
  std::shared_ptr<const Templates> t;
  EXPECT_EQ(load(t), kNoMatch);  // no views folder at all
  none.dir("");
  EXPECT_EQ(load(t), kNoMatch);  // an empty one
  // The suffix is matched by exact case and at the end of the name, and subfolders are not
  // searched.
  none.file("a.htm", "x");
  none.file("b.HTML", "x");
  none.file("c.html.bak", "x");
  none.file("sub/d.html", "x");
  EXPECT_EQ(load(t), kNoMatch);
  EXPECT_EQ(t, nullptr);
}

// A plain file named views counts as no match, not as an error of its own.
TEST(Loading, FailsWhenViewsIsNotADirectory) {
  ViewDir d;
  std::ofstream(d.root() / "views") << "a file";
  std::shared_ptr<const Templates> t;
  EXPECT_EQ(load(t), kNoMatch);
}

TEST(Loading, TakesEveryMatchInByteOrderDotFilesIncluded) {
  ViewDir d;
  // Both b.html and B.html define "index". Uppercase sorts first in byte order, so the definition
  // in b.html comes later and is the one kept.
  d.file("b.html", "{% define \"index\" %}b{% end %}");
  d.file("B.html", "{% define \"index\" %}B{% end %}{% define \"upper\" %}U{% end %}");
  d.file(".hidden.html", "{% define \"dot\" %}hidden{% end %}");
  d.file(".html", "{% define \"bare\" %}bare{% end %}");
  d.file("sub/index.html", "{% define \"nested\" %}never{% end %}");
  std::shared_ptr<const Templates> t;
  ASSERT_EQ(load(t), "");
  // ".hidden.html" < ".html" < "B.html" < "b.html": the first is the root, the last wins.
  EXPECT_EQ(t->templates->root(), ".hidden.html");
  EXPECT_EQ(render(*t, "index"), "b");
  EXPECT_EQ(render(*t, "upper"), "U");
  EXPECT_EQ(render(*t, "dot"), "hidden");
  EXPECT_EQ(render(*t, "bare"), "bare");
  EXPECT_EQ(render(*t, "nested"), "error: template: \"nested\" is undefined");
}

// A definition holding only blanks or a template comment counts as empty and doesn't replace an
// earlier one. So index stays "two" from 2.html, and form stays "F" from 1.html.
TEST(Loading, ALaterFileWinsUnlessItsDefinitionIsEmpty) {
  ViewDir d;
  d.file("1.html", "{% define \"index\" %}one{% end %}{% define \"form\" %}F{% end %}");
  d.file("2.html", "{% define \"index\" %}two{% end %}");
  d.file("3.html", "{% define \"index\" %} {# nothing #} {% end %}{% define \"form\" %}\n{% end %}");
  std::shared_ptr<const Templates> t;
  ASSERT_EQ(load(t), "");
  EXPECT_EQ(render(*t, "index"), "two");
  EXPECT_EQ(render(*t, "form"), "F");
}

TEST(Loading, ADoubleDefinitionInOneFileIsAParseError) {
  ViewDir d;
  d.file("a.html", "{% define \"form\" %}one{% end %}\n{% define \"form\" %}two{% end %}");
  d.file("b.html", "fine");
  std::shared_ptr<const Templates> t;
  EXPECT_EQ(load(t), "template: a.html:2: template: multiple definition of template \"form\"");
}

TEST(Loading, AnEntryThatCannotBeReadFailsEvenBesideGoodFiles) {
  ViewDir d;
  d.file("a.html", "{% define \"index\" %}ok{% end %}");
  // A directory whose name matches is taken like a file, so it fails the load instead of being
  // skipped.
  d.dir("x.html");
  std::shared_ptr<const Templates> t;
  EXPECT_EQ(load(t), "read views/x.html: is a directory");
  // With the directory gone, the dangling link is the only bad entry. It fails on open, whereas
  // the directory failed on read.
  std::filesystem::remove(d.root() / "views" / "x.html");
  d.link("l.html", "nowhere.html");
  EXPECT_EQ(load(t), "open views/l.html: no such file or directory");
  EXPECT_EQ(t, nullptr);
}

TEST(Loading, AnUnreadableFileFailsToOpen) {
  // Permission bits don't stop root, so the file would load and the expected error would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ViewDir d;
  d.file("a.html", "x");
  ::chmod((d.root() / "views" / "a.html").c_str(), 0);
  std::shared_ptr<const Templates> t;
  EXPECT_EQ(load(t), "open views/a.html: permission denied");
}

// Files are handled one at a time in name order, so a parse error in a.html is reported before the
// directory b.html is reached, and the other way round in the second half.
TEST(Loading, StopsAtTheFirstFailure) {
  ViewDir d;
  d.file("a.html", "\n\n{{ unclosed");
  d.dir("b.html");
  std::shared_ptr<const Templates> t;
  EXPECT_EQ(load(t), "template: a.html:3: unclosed tag: missing }}");
  ViewDir e;
  e.dir("a.html");
  e.file("b.html", "{{ unclosed");
  EXPECT_EQ(load(t), "read views/a.html: is a directory");
}

// EXPECT_EXIT runs newTemplate in a child process and matches its standard error as a regular
// expression, which is why the braces and the star are escaped. The anchors require the panic line
// to be the whole output.
TEST(Loading, NewTemplatePanicsWithStatusTwo) {
  ViewDir d;
  d.file("a.html", "{% if x %}");
  EXPECT_EXIT(newTemplate(), ::testing::ExitedWithCode(2),
              "^panic: template: a.html:1: unclosed \\{% if %\\}: missing \\{% end %\\}\n$");
  ViewDir none;
  EXPECT_EXIT(newTemplate(), ::testing::ExitedWithCode(2), "^panic: template: pattern matches no files: `views/\\*.html`\n$");
}

}  // namespace
}  // namespace guestbook
