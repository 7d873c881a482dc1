// writeErrorAnswer and the server's own answer handlers, on a recording writer.
#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/routing/server_answers.h"
#include "tests/routing/routing_support.h"

namespace routing_test {
namespace {

// One server shared by the tests in this namespace, built on the first call. It has no routes or
// middleware: the tests call writeErrorAnswer, the handlers and SendText directly, and need it
// just to construct a RequestContext.
web::WebServer& server() {
  static web::WebServer s;
  return s;
}

// One case: the error to answer, the method and raw query of the request, and the status and exact
// body bytes expected. The path is "/x" for each row, as it plays no part in the result.
struct Row {
  const char* name;
  web::Error error;
  std::string_view method, query;
  int status;
  std::string_view body;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row shows its name instead of a
// dump of the struct's bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class ErrorAnswer : public ::testing::TestWithParam<Row> {};

TEST_P(ErrorAnswer, StatusAndBody) {
  const Row& row = GetParam();
  web::Request req = request(row.method, "/x", "", row.query);
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  static_test::run(web::writeErrorAnswer(row.error, ctx));
  EXPECT_EQ(writer.status(), row.status);
  EXPECT_EQ(writer.body, row.body);
  // The response's own count must agree with what reached the writer, so it is 0 for the HEAD
  // rows.
  EXPECT_EQ(ctx.response.bytesWritten, static_cast<std::int64_t>(row.body.size()));
  // HEAD gets the status alone: with no body there is no Content-Type to declare.
  if (row.method == "HEAD") {
    EXPECT_FALSE(writer.sent().has("Content-Type"));
  } else {
    EXPECT_EQ(writer.sent().get("Content-Type"), "application/json");
    EXPECT_EQ(writer.pieces.size(), 1u) << "the body goes out in one write";
  }
}

// The three bodies this system sends are 24, 33 and 36 bytes; indented, 29, 38 and 41.
constexpr std::string_view k404 = "{\"message\":\"Not Found\"}\n";
constexpr std::string_view k405 = "{\"message\":\"Method Not Allowed\"}\n";
constexpr std::string_view k500 = "{\"message\":\"Internal Server Error\"}\n";
constexpr std::string_view k404Pretty = "{\n  \"message\": \"Not Found\"\n}\n";
constexpr std::string_view k405Pretty = "{\n  \"message\": \"Method Not Allowed\"\n}\n";
constexpr std::string_view k500Pretty = "{\n  \"message\": \"Internal Server Error\"\n}\n";
// Checked at compile time, so a slip in a literal fails the build and not a row. Indenting adds
// five bytes: a newline and two spaces after the brace, a space after the colon and a newline
// before the closing brace, so 24 becomes 29.
static_assert(k404.size() == 24 && k405.size() == 33 && k500.size() == 36);
static_assert(k404Pretty.size() == 29 && k405Pretty.size() == 38 && k500Pretty.size() == 41);

INSTANTIATE_TEST_SUITE_P(
    Rows, ErrorAnswer,
    ::testing::Values(
        Row{"NotFound", web::errNotFound(), "GET", "", 404, k404},
        Row{"NotAllowed", web::errMethodNotAllowed(), "POST", "", 405, k405},
        Row{"PlainErrorHidesItsText", web::Error("secret <detail>"), "GET", "", 500, k500},
        Row{"Pretty", web::errNotFound(), "GET", "pretty", 404, k404Pretty},
        Row{"PrettyZero", web::errNotFound(), "GET", "pretty=0", 404, k404Pretty},
        Row{"PrettyEmpty", web::errNotFound(), "GET", "pretty=", 404, k404Pretty},
        Row{"PrettyAmongOthers", web::errNotFound(), "GET", "a=1&pretty&b", 404, k404Pretty},
        Row{"PrettyEscaped", web::errNotFound(), "GET", "%70retty", 404, k404Pretty},
        Row{"PrettyNotAllowed", web::errMethodNotAllowed(), "GET", "pretty", 405, k405Pretty},
        Row{"PrettyPlainError", web::Error("x"), "GET", "pretty", 500, k500Pretty},
        Row{"CapitalPretty", web::errNotFound(), "GET", "Pretty", 404, k404},
        Row{"PrettyWithSemicolonIgnored", web::errNotFound(), "GET", "pretty;x", 404, k404},
        Row{"PrettyMalformedEscapeIgnored", web::errNotFound(), "GET", "pretty=%zz", 404, k404},
        Row{"MessageEscaped", web::makeStatusError(400, "a<b>&\"c\"\\\n\x01\xe2\x80\xa8\xff"), "GET", "", 400,
            "{\"message\":\"a\\u003cb\\u003e\\u0026\\\"c\\\"\\\\\\n\\u0001\\u2028\\ufffd\"}\n"},
        Row{"InnerStatusErrorWins", web::makeStatusError(502, "outer", web::makeStatusError(503, "inner")), "GET",
            "", 503, "{\"message\":\"inner\"}\n"},
        Row{"InnerPlainErrorIgnored", web::makeStatusError(418, "teapot", web::Error("x")), "GET", "", 418,
            "{\"message\":\"teapot\"}\n"},
        Row{"HeadNotFound", web::errNotFound(), "HEAD", "", 404, ""},
        Row{"HeadPlainError", web::Error("x"), "HEAD", "pretty", 500, ""}));

TEST(ErrorAnswerEdges, NothingOnceCommitted) {
  web::Request req = request("GET", "/x");
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  // This commits the response with 202, so the error answer that follows must change neither
  // status nor body.
  static_test::run(ctx.SendText(202, "mine"));
  static_test::run(web::writeErrorAnswer(web::errNotFound(), ctx));
  EXPECT_EQ(writer.status(), 202);
  EXPECT_EQ(writer.body, "mine");
  EXPECT_EQ(ctx.response.status, 202);
}

TEST(ErrorAnswerEdges, AContentTypeAlreadySetStays) {
  web::Request req = request("GET", "/x");
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  ctx.response.headers().set("Content-Type", "application/problem+json");
  static_test::run(web::writeErrorAnswer(web::errNotFound(), ctx));
  EXPECT_EQ(writer.sent().get("Content-Type"), "application/problem+json");
  EXPECT_EQ(writer.body, k404);
}

// Redirects standard output into a temporary file for the lifetime of the object.
class StdoutCapture {
 public:
  StdoutCapture() : file_(std::tmpfile()), saved_(::dup(1)) {
    // Flushed before the switch, or text already buffered would end up in the temporary file and
    // be taken for captured output.
    std::fflush(stdout);
    ::dup2(::fileno(file_), 1);
  }
  // Points descriptor 1 back at the original output and returns what was captured. It closes both
  // the saved descriptor and the file, so call it once per object.
  std::string finish() {
    // Output still in the stdio buffer must reach the file before descriptor 1 is switched back.
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    std::string text;
    // Descriptor 1 shared its file offset with this file, so the position is at the end of the
    // captured text.
    std::rewind(file_);
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, file_)) text.append(buf, n);
    std::fclose(file_);
    return text;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// Accepts a header but fails on the body, reporting zero bytes written.
class FailingWriter : public static_test::RecordingWriter {
 public:
  asio::awaitable<web::WriteResult> write(std::string_view) override {
    // The test below expects status() to be 404, so this 200 must not replace a status already
    // recorded.
    writeHeader(200);
    co_return web::WriteResult{0, web::Error("write tcp: broken pipe")};
  }
};

TEST(ErrorAnswerEdges, AFailedWriteIsLoggedAtError) {
  web::Request req = request("GET", "/x");
  FailingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  StdoutCapture capture;
  static_test::run(web::writeErrorAnswer(web::errNotFound(), ctx));
  // Finished before the first expectation, since GoogleTest reports failures on standard output
  // and they would otherwise land in the capture.
  std::string out = capture.finish();
  EXPECT_EQ(writer.status(), 404);
  EXPECT_NE(out.find("\"level\":\"ERROR\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"file\":\"server_answers.cc\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"message\":\"write tcp: broken pipe\"}\n"), std::string::npos) << out;
  // One newline means the failure was logged as a single line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST(ServerAnswers, MethodNotAllowedSetsExactlyOneAllow) {
  web::Request req = request("GET", "/x");
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  // A value left from earlier: a handler that added instead of replacing would leave two fields,
  // and the size check below would fail.
  ctx.response.headers().add("Allow", "stale");
  ctx.allowedMethods = "OPTIONS, POST";
  web::Error e = static_test::run(web::handleMethodNotAllowed(ctx));
  EXPECT_EQ(e.text(), "code=405, message=Method Not Allowed");
  EXPECT_EQ(ctx.response.headers().fields().size(), 1u);
  EXPECT_EQ(ctx.response.headers().get("Allow"), "OPTIONS, POST");
  // The handler just returns the error and sets the header; writing the answer is left to
  // writeErrorAnswer.
  EXPECT_FALSE(ctx.response.committed);
}

TEST(ServerAnswers, MethodNotAllowedWithoutKnownMethodsSetsNoAllow) {
  web::Request req = request("GET", "/x");
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  // allowedMethods is left at its default here, and the 405 is still returned.
  web::Error e = static_test::run(web::handleMethodNotAllowed(ctx));
  EXPECT_EQ(e.statusError()->code, 405);
  EXPECT_FALSE(ctx.response.headers().has("Allow"));
}

TEST(ServerAnswers, OptionsAnswers204WithAllowAndNoBody) {
  web::Request req = request("OPTIONS", "/x");
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  ctx.allowedMethods = "OPTIONS, GET";
  web::Error e = static_test::run(web::handleOptions(ctx));
  EXPECT_FALSE(e);
  EXPECT_EQ(writer.status(), 204);
  EXPECT_EQ(writer.sent().get("Allow"), "OPTIONS, GET");
  EXPECT_FALSE(writer.sent().has("Content-Type"));
  EXPECT_EQ(writer.body, "");
}

TEST(ServerAnswers, NotFoundIsTheShared404) {
  web::Request req = request("GET", "/x");
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  web::Error e = static_test::run(web::handleNotFound(ctx));
  // Compares the status error objects themselves, not their contents: the handler must return the
  // same one that errNotFound gives.
  EXPECT_EQ(e.statusError(), web::errNotFound().statusError());
  EXPECT_EQ(e.text(), "code=404, message=Not Found");
  EXPECT_FALSE(ctx.response.committed);
}

TEST(SendText, WritesExactlyTheTextAndKeepsAContentTypeSetBefore) {
  web::Request req = request("DELETE", "/x");
  static_test::RecordingWriter plain, preset;
  // Two contexts, because the first SendText commits its response and a header set afterwards
  // could no longer show that a preset type is kept.
  web::RequestContext a(server(), req, plain), b(server(), req, preset);
  static_test::run(a.SendText(400, "Invalid ID"));
  EXPECT_EQ(plain.status(), 400);
  EXPECT_EQ(plain.body, "Invalid ID");
  EXPECT_EQ(plain.sent().get("Content-Type"), "text/plain; charset=UTF-8");
  b.response.headers().set("Content-Type", "text/x-custom");
  static_test::run(b.SendText(400, "Invalid ID"));
  EXPECT_EQ(preset.sent().get("Content-Type"), "text/x-custom");
}

}  // namespace
}  // namespace routing_test
