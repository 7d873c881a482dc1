// The media-type table: built-in rows, globs2 and mime.types texts, the order of the files.

#include "server/files/media_types.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/static/fake_response.h"

namespace {

using web::MediaTypeTable;

TEST(MediaTypes, BuiltInRowsAndCaseFolding) {
  MediaTypeTable t = MediaTypeTable::builtIn();
  EXPECT_EQ(t.lookup(".css"), "text/css; charset=utf-8");
  EXPECT_EQ(t.lookup(".CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(t.lookup(".Png"), "image/png");
  EXPECT_EQ(t.lookup(".svg"), "image/svg+xml");
  // An unknown extension and an empty one both give an empty string, so callers can test for that
  // instead of handling an error.
  EXPECT_EQ(t.lookup(".nope"), "");
  EXPECT_EQ(t.lookup(""), "");
  // The process-wide table holds the built-in rows whatever the system's files say.
  EXPECT_EQ(web::mediaTypeForExtension(".js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(web::mediaTypeForExtension(".WEBP"), "image/webp");
}

TEST(MediaTypes, Globs2TextFirstLineWinsAndBuiltInRowsStay) {
  MediaTypeTable t = MediaTypeTable::builtIn();
  // Text is added to a table that already has rows, and a row that exists is kept: .one stays with
  // its first line and .css with its built-in type. A field after the glob, like "cs", does not
  // become part of the extension. Types are lowercased, and a text type without a charset gains
  // utf-8, while latin1 stays.
  web::parseGlobs2(
      "# comment line\n"
      "80:text/x-first:*.one\n"
      "50:text/x-second:*.one\n"
      "50:application/x-flags:*.two:cs\n"
      "50:text/x-css:*.css\n"
      "50:text/X-Upper:*.up\n"
      "50:text/x-cs; charset=latin1:*.cs1\n"
      "50:application/x-shout:*.SHOUT\n"
      ":text/x-noweight:*.nw\n"
      "#50:text/x-hash:*.hash\n"
      "50:text/x-short:*.\n"
      "50:text/x-noglob:README\n"
      "50:text/x-q:*.a?c\n"
      "50:text/x-star:*.a*\n"
      "50:text/x-class:*.[ch]\n"
      "50:not a type:*.bad\n"
      "50:text/x-two-fields\n",
      t);
  // An empty type means the line added no row: no weight, a leading #, nothing after the dot, a
  // wildcard inside the extension, or a malformed type.
  const std::pair<std::string, std::string> cases[] = {
      {".one", "text/x-first; charset=utf-8"},
      {".two", "application/x-flags"},
      {".css", "text/css; charset=utf-8"},
      {".up", "text/x-upper; charset=utf-8"},
      {".cs1", "text/x-cs; charset=latin1"},
      {".SHOUT", "application/x-shout"},
      {".shout", "application/x-shout"},
      {".nw", ""}, {".hash", ""}, {".", ""}, {".a?c", ""}, {".a*", ""}, {".[ch]", ""}, {".bad", ""},
  };
  for (const auto& [ext, type] : cases) EXPECT_EQ(t.lookup(ext), type) << ext;
}

TEST(MediaTypes, MimeTypesTextLaterEntriesReplace) {
  MediaTypeTable t = MediaTypeTable::builtIn();
  // The opposite rule to globs2: .one is first x-one and then x-two, and .png loses its built-in
  // type. "broken" has no slash, so .jpg keeps image/jpeg. A # also ends a line midway, so the
  // words after it are not extensions.
  web::parseMimeTypes(
      "# type  extensions\n"
      "application/x-one\tone uno # trailing comment ignored\n"
      "application/x-two  one\n"
      "text/Plain txt\n"
      "image/x-png png\n"
      "application/x-lonely\n"
      "   \n"
      "broken jpg\n",
      t);
  const std::pair<std::string, std::string> cases[] = {
      {".one", "application/x-two"},  {".uno", "application/x-one"},  {".txt", "text/plain; charset=utf-8"},
      {".png", "image/x-png"},        {".jpg", "image/jpeg"},         {".trailing", ""},
      {".ignored", ""},
  };
  for (const auto& [ext, type] : cases) EXPECT_EQ(t.lookup(ext), type) << ext;
}

TEST(MediaTypes, FirstGlobs2FileThatOpensEndsTheSearch) {
  static_test::TempDir d;
  auto file = [&](const char* name, const char* text) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // its path is returned.
    std::ofstream(d.path() / name) << text;
    return (d.path() / name).string();
  };
  const std::string missing = (d.path() / "missing").string();
  const std::string globsA = file("globsA", "50:text/x-a:*.a\n");
  const std::string globsB = file("globsB", "50:text/x-b:*.b\n");
  // This file names both m and a: m shows which file has the last word, and a shows that rows the
  // later file does not mention survive.
  const std::string mime1 = file("mime1", "text/x-m1 m a\n");
  const std::string mime2 = file("mime2", "text/x-m2 m\n");

  MediaTypeTable t1;
  // The views point into the strings above, which must outlive the load. The missing file is
  // passed over, globsA opens, and the search ends there.
  std::string_view g1[] = {missing, globsA, globsB}, m1[] = {mime1};
  web::loadMediaTypeFiles(t1, g1, m1);
  EXPECT_EQ(t1.lookup(".a"), "text/x-a; charset=utf-8");
  EXPECT_EQ(t1.lookup(".b"), "") << "the second globs2 file is not read";
  EXPECT_EQ(t1.lookup(".m"), "") << "mime.types files are not read when a globs2 file opens";

  MediaTypeTable t2;
  // No globs2 file opens here, so the mime.types files are used. The missing one in the middle
  // does not stop the reading, and mime2 then replaces .m.
  std::string_view g2[] = {missing}, m2[] = {mime1, missing, mime2};
  web::loadMediaTypeFiles(t2, g2, m2);
  EXPECT_EQ(t2.lookup(".a"), "text/x-m1; charset=utf-8");
  EXPECT_EQ(t2.lookup(".m"), "text/x-m2; charset=utf-8") << "every mime.types file is read, in order";
}

}  // namespace
