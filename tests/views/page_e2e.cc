// The page route and the loading of the views, against the real binary.

#include <sys/wait.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace {

using namespace e2e;

// A server whose views folder holds exactly `files` (name to text).
Server::Options withViews(std::map<std::string, std::string> files, bool waitForStart = true) {
  Server::Options o;
  o.copy = {};
  o.waitForStart = waitForStart;
  o.prepare = [files = std::move(files)](const fs::path& dir) {
    fs::create_directories(dir / "views");
    for (const auto& [name, text] : files) {
      if (text == "<dir>") fs::create_directories(dir / "views" / name);
      else std::ofstream(dir / "views" / name) << text;
    }
  };
  return o;
}

// The request log line of the n-th GET "/" (from 0), waiting a while for it to be written.
std::string pageLogLine(const Server& s, std::size_t n) {
  for (int tries = 0; tries < 100; ++tries) {
    std::size_t seen = 0;
    for (const std::string& line : s.outLines())
      if (line.find("\"uri\":\"/\"") != std::string::npos && seen++ == n) return line;
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

TEST(PageRoute, RendersTheSnapshotOfThePage) {
  Server s(withViews({{"a.html",
                       "{% define \"index\" %}<ul>{% for e in Data.Entries %}<li id=\"e{{ e.Id }}\">"
                       "{{ e.Name }}</li>{% end %}</ul>{{ len(Form.Values) }}{% end %}"}}));
  Response r = roundTrip(get("/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=UTF-8");
  // The two sample entries, identifiers 1 and 2, and an empty form.
  EXPECT_EQ(r.body.substr(0, 16), "<ul><li id=\"e1\">");
  EXPECT_NE(r.body.find("</li><li id=\"e2\">"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.substr(r.body.size() - 6), "</ul>0");
}

TEST(PageRoute, ShowsAnAddedEntryAsText) {
  Server s(withViews({{"a.html",
                       "{% define \"index\" %}{% for e in Data.Entries %}{{ e.Name }}|{{ e.Message }};{% end %}{% end %}"
                       "{% define \"form\" %}{% end %}{% define \"oob-entry\" %}{% end %}"}}));
  const std::string body = "name=%3Cb%3E%22A%22&message=1%2B1%3D%272%27%20%26";
  Response added = roundTrip("POST /guestbook HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_EQ(added.status, 200);
  Response page = roundTrip(get("/"));
  EXPECT_EQ(page.status, 200);
  const std::string shown = "&lt;b&gt;&#34;A&#34;|1&#43;1=&#39;2&#39; &amp;;";
  ASSERT_GE(page.body.size(), shown.size());
  EXPECT_EQ(page.body.substr(page.body.size() - shown.size()), shown) << page.body;
}

TEST(PageRoute, AnIndexThatRendersNothingAnswersAnEmptyPage) {
  Server s(withViews({{"a.html", "{% define \"index\" %}{% end %}"}}));
  Response r = roundTrip(get("/"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_EQ(r.body, "");
}

TEST(PageRoute, NoIndexAnswers500WithTheErrorInTheLog) {
  Server s(withViews({{"a.html", "{% define \"form\" %}x{% end %}"}}));
  Response r = roundTrip(get("/"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, "{\"message\":\"Internal Server Error\"}\n");
  EXPECT_NE(pageLogLine(s, 0).find("\"error\":\"template: \\\"index\\\" is undefined\""), std::string::npos)
      << pageLogLine(s, 0);
}

TEST(PageRoute, AnEscapingFailureAnswers500EveryTime) {
  Server s(withViews({{"a.html", "{% define \"index\" %}<a {{ Data }}>{% end %}"}}));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(roundTrip(get("/")).status, 500);
  const std::string want = "\"error\":\"template: a.html:1:27: a print tag between attributes is ambiguous\"";
  for (std::size_t i = 0; i < 2; ++i) EXPECT_NE(pageLogLine(s, i).find(want), std::string::npos) << pageLogLine(s, i);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PageRoute, AnIndexThatNestsTooDeepAnswers500) {
  // Each inclusion nests 50 ifs deeper, until the engine stops at its depth limit.
  Server s(withViews({{"a.html", "{% define \"index\" %}" + repeat("{% if true %}", 50) + "{% include \"index\" this %}" +
                                     repeat("{% end %}", 50) + "{% end %}"}}));
  EXPECT_EQ(roundTrip(get("/")).status, 500);
  EXPECT_NE(pageLogLine(s, 0).find("nesting deeper than 1000 levels of blocks, expressions and includes"),
            std::string::npos)
      << pageLogLine(s, 0);
  EXPECT_EQ(roundTrip(get("/")).status, 500);  // the server is still there
}

struct LoadFailure {
  std::map<std::string, std::string> files;
  std::string firstLine;
};

TEST(Loading, FailuresPanicOnStandardErrorWithStatusTwo) {
  const LoadFailure rows[] = {
      {{{"a.HTML", "x"}}, "panic: template: pattern matches no files: `views/*.html`"},
      {{{"a.html", "ok"}, {"b.html", "<dir>"}}, "panic: read views/b.html: is a directory"},
      {{{"a.html", "{% define \"form\" %}1{% end %}\n{% define \"form\" %}2{% end %}"}},
       "panic: template: a.html:2: template: multiple definition of template \"form\""},
      // Nesting that would overflow the parser's stack is a parse error (the status checks
      // below see a normal exit, not a signal).
      {{{"a.html", "{{ " + repeat("(", 4000) + "x }}"}}, "panic: template: a.html:1: expression nests deeper than 100 levels"},
      {{{"a.html", "\n" + repeat("{% if true %}", 150) + repeat("{% end %}", 150)}},
       "panic: template: a.html:2: blocks nest deeper than 100 levels"},
  };
  for (const LoadFailure& row : rows) {
    Server s(withViews(row.files, false));
    auto status = s.wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_EQ(s.out(), "");
    EXPECT_EQ(s.err().substr(0, s.err().find('\n')), row.firstLine);
  }
}

}  // namespace
