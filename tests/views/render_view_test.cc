// RenderView and the page route: render into memory, then answer; a failed rendering writes
// nothing. The page reaches the templates with its field names.

#include <gtest/gtest.h>

#include "cmd/main/routes.h"
#include "cmd/main/store.h"
#include "cmd/main/templates.h"
#include "cmd/main/view_values.h"
#include "server/routing/context.h"
#include "server/web_server.h"
#include "tests/form/fake_request.h"
#include "view_dir.h"

namespace guestbook {
namespace {

using testing_fakes::MemoryResponseWriter;
using testing_fakes::runTask;

// A server whose renderer holds the fixture views, and one request on it.
class RenderFixture : public ::testing::Test {
 protected:
  // dir_ has already made its temporary folder the working directory, so the relative path "views"
  // below finds this file. Each define stands on its own line, which the line numbers in the
  // expected errors rely on.
  void SetUp() override {
    dir_.file("a.html",
              "{% define \"index\" %}<ul>{% for e in Data.Entries %}<li id=\"e{{ e.Id }}\">{{ e.Name }}: "
              "{{ e.Message }}</li>{% end %}</ul>{{ len(Form.Values) }}{{ len(Form.Errors) }}{% end %}\n"
              "{% define \"oob-entry\" %}<li title=\"{{ Name }}\">{{ Message }} #{{ Id }}</li>{% end %}\n"
              "{% define \"form\" %}<input value=\"{{ Values.name }}\">{{ Errors.name }}{% end %}\n"
              "{% define \"empty\" %}{% end %}\n"
              "{% define \"broken\" %}before {{ Nope }}{% end %}\n"
              "{% define \"unsafe\" %}<a {{ this }}>{% end %}\n");
    std::shared_ptr<const Templates> t;
    // An empty error text means success; the ASSERT stops the test before a renderer that failed
    // to load is installed.
    ASSERT_EQ(loadTemplates("views", t).text(), "");
    server_.setRenderer(t);
  }

  // Runs the task to its end. The error tests as false on success, so EXPECT_FALSE(render(...))
  // means that the rendering went well.
  web::Error render(std::string_view name, const tmpl::Value& value, int status = 200) {
    return runTask(ctx_.RenderView(status, name, value));
  }

  // The order matters: ctx_ is built from server_, request_ and writer_ and so follows them, and
  // dir_, being first, is destroyed last.
  views_test::ViewDir dir_;
  web::WebServer server_;
  web::Request request_;
  MemoryResponseWriter writer_;
  web::RequestContext ctx_{server_, request_, writer_};
  tmpl::ValueArena arena_;
};

TEST_F(RenderFixture, AnswersWithTheRenderedHtml) {
  Entry entry{"<Ann>", "a+b", 7};
  EXPECT_FALSE(render("oob-entry", entryValue(entry, arena_), 201));
  EXPECT_EQ(writer_.status, 201);
  EXPECT_EQ(writer_.headers().get("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_EQ(writer_.body, "<li title=\"&lt;Ann&gt;\">a&#43;b #7</li>");
  EXPECT_EQ(ctx_.response.bytesWritten, static_cast<std::int64_t>(writer_.body.size()));
}

TEST_F(RenderFixture, ALaterPageHoldsNothingOfAnEarlierLargerOne) {
  // Pages are rendered into buffers the loop keeps; what one page left there must not show.
  Page big = newPage();
  // The messages alone make 200 x 100 = 20000 bytes, so with the markup the page passes the bound
  // below.
  for (int i = 0; i < 200; ++i) big.Data.Entries.push_back({"Guest " + std::to_string(i), std::string(100, 'x'), i + 10});
  EXPECT_FALSE(render("index", pageValue(big, arena_)));
  EXPECT_GT(writer_.body.size(), 20000u);
  for (int i = 0; i < 2; ++i) {
    // A fresh writer and context for each pass, since the answer on ctx_ is already committed.
    MemoryResponseWriter writer;
    web::RequestContext ctx{server_, request_, writer};
    Entry entry{"Bo", "hi", 3};
    EXPECT_FALSE(runTask(ctx.RenderView(200, "oob-entry", entryValue(entry, arena_))));
    EXPECT_EQ(writer.body, "<li title=\"Bo\">hi #3</li>");
  }
}

TEST_F(RenderFixture, ASecondRenderingKeepsTheContentTypeAndTheStatus) {
  FormData form = newFormData();
  writer_.headers().set("Content-Type", "text/x-kept");
  EXPECT_FALSE(render("form", formDataValue(form, arena_)));
  // The first rendering has committed the answer with 200, so this 404 has no effect and only the
  // body grows.
  EXPECT_FALSE(render("oob-entry", entryValue(Entry{"n", "m", 3}, arena_), 404));
  EXPECT_EQ(writer_.status, 200);
  EXPECT_EQ(writer_.headers().get("Content-Type"), "text/x-kept");
  EXPECT_EQ(writer_.body, "<input value=\"\"><li title=\"n\">m #3</li>");
}

TEST_F(RenderFixture, AnEmptyRenderingStillAnswers) {
  EXPECT_FALSE(render("empty", tmpl::Value()));
  EXPECT_EQ(writer_.status, 200);
  EXPECT_TRUE(ctx_.response.committed);
  EXPECT_EQ(writer_.body, "");
}

TEST_F(RenderFixture, AFailedRenderingWritesNothing) {
  // The positions count from 1: in "broken", the define tag takes 21 columns, "before " seven and
  // the braces with their blank three, so Nope starts at column 32 of the fifth line.
  struct Row {
    const char* name;
    const char* error;
  } rows[] = {
      {"broken", "template: a.html:5:32: executing \"broken\" at <Nope>: can't read field Nope of missing"},
      {"nope", "template: \"nope\" is undefined"},
      {"unsafe", "template: a.html:6:28: a print tag between attributes is ambiguous"},
  };
  for (const Row& r : rows) {
    web::Error e = render(r.name, tmpl::Value());
    EXPECT_EQ(e.text(), r.error);
    // The error carries no HTTP status of its own.
    EXPECT_EQ(e.statusError(), nullptr);
  }
  // The rows share one writer and context, so one check covers all three, including "broken",
  // which fails after its text "before ".
  EXPECT_EQ(writer_.status, 0);
  EXPECT_FALSE(ctx_.response.committed);
  EXPECT_FALSE(writer_.headers().has("Content-Type"));
  EXPECT_EQ(writer_.body, "");
}

TEST_F(RenderFixture, ABodyWriteFailureIsReturned) {
  writer_.failWrites = true;
  EXPECT_EQ(render("oob-entry", entryValue(Entry{"n", "m", 1}, arena_)).text(), "write: broken pipe");
}

TEST_F(RenderFixture, TheIndexShowsTheSnapshotOfThePage) {
  // The page and the last identifier outlive a single test, so both are set here and the result
  // doesn't depend on which tests ran before.
  setLastIdForTest(0);
  page = std::make_shared<Page>(newPage());
  appendEntry("Zoë", "<b>hi</b>");
  EXPECT_FALSE(runTask(handleIndex(ctx_)));
  // The expected text is built from a copy of the stored page, so no identifier or sample text is
  // written out here.
  const Page now = *snapshotPage();
  std::string want = "<ul>";
  for (const Entry& e : now.Data.Entries)
    want += "<li id=\"e" + std::to_string(e.Id) + "\">" + e.Name + ": " + e.Message + "</li>";
  // The two zeros are the sizes of Form.Values and Form.Errors.
  want += "</ul>00";
  // The sample entries hold no markup; the added one is escaped.
  std::string escaped = want;
  // 9 is the length of <b>hi</b>.
  escaped.replace(escaped.find("<b>hi</b>"), 9, "&lt;b&gt;hi&lt;/b&gt;");
  EXPECT_EQ(writer_.status, 200);
  EXPECT_EQ(writer_.body, escaped);
}

TEST(ViewValues, CarryTheMapsOfTheForm) {
  FormData form;
  form.Values = {{"name", "Cy"}, {"message", "hello"}};
  form.Errors = {{"name", "too short"}};
  tmpl::ValueArena arena;
  tmpl::Value v = formDataValue(form, arena);
  ASSERT_EQ(v.kind(), tmpl::Value::Kind::record);
  EXPECT_EQ(v.recordType().name, "FormData");
  EXPECT_EQ(v.field("Values")->find("name")->asText(), "Cy");
  // Entries come in key order: "message" is first although "name" was given first.
  EXPECT_EQ(v.field("Values")->entries()[0].key, "message");
  EXPECT_EQ(v.field("Errors")->find("name")->asText(), "too short");
  // The value refers to the form's own bytes.
  EXPECT_EQ(v.field("Values")->find("name")->asText().data(), form.Values["name"].data());
}

}  // namespace
}  // namespace guestbook
