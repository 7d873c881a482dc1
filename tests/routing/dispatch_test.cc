// The guestbook's route table through dispatchRequest, with stub handlers in place of the
// guestbook's own: the routed path, the outcome and the server's own answers per request.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "request_log/request_logger.h"
#include "server/routing/server_answers.h"
#include "tests/routing/routing_support.h"
#include "text/ascii.h"

namespace routing_test {
namespace {

// The newline belongs to the body, as the comparisons are exact.
constexpr std::string_view kNotFound = "{\"message\":\"Not Found\"}\n";
constexpr std::string_view kNotAllowed = "{\"message\":\"Method Not Allowed\"}\n";

std::vector<std::string> gLines;
int captureLine(std::string_view line) {
  gLines.emplace_back(line);
  return 0;
}

web::WebServer& guestbookServer() {
  // Built on first use and never deleted, so all rows share one server and no destructor runs at
  // exit.
  static web::WebServer* s = [] {
    auto* server = new web::WebServer;
    server->use(logging::requestLogger(captureLine));
    addGuestbookRoutes(*server);
    return server;
  }();
  return *s;
}

struct Row {
  std::string_view method, path, rawPath;  // rawPath only where re-encoding the path differs
  int status;
  std::string_view body;
  std::string_view allow;        // the one "Allow" value, or empty for none
  std::string_view contentType;  // empty for none
};

// Shows the raw path only for rows that set one, so a failing row can be told from its twin with
// the same path.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.method << " " << r.path;
  if (!r.rawPath.empty()) *os << " (as sent " << r.rawPath << ")";
}

class WorkedRequests : public ::testing::TestWithParam<Row> {};

TEST_P(WorkedRequests, Outcome) {
  const Row& row = GetParam();
  gLines.clear();
  Answer a = dispatch(guestbookServer(), request(row.method, row.path, row.rawPath));
  EXPECT_EQ(a.status, row.status);
  EXPECT_EQ(a.body, row.body);
  int allows = 0;
  for (const auto& [name, value] : a.headers.fields())
    if (text::equalsIgnoreCase(name, "Allow")) ++allows;
  EXPECT_EQ(allows, row.allow.empty() ? 0 : 1);
  EXPECT_EQ(a.headers.get("Allow"), row.allow);
  EXPECT_EQ(a.headers.get("Content-Type"), row.contentType);
  // Every outcome passes the request logger.
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_NE(gLines[0].find(",\"status\":" + std::to_string(row.status) + ","), std::string::npos) << gLines[0];
}

constexpr std::string_view kText = "text/plain; charset=UTF-8";
constexpr std::string_view kJson = "application/json";

// An id takes the rest of the path, slashes included, but may not be empty: /guestbook/7/x gives
// 7/x and /guestbook/ is a 404. Routing uses the path as sent, so %37 stays undecoded and
// /%67uestbook is not found. The static routes match by bare prefix, hence /cssfoo gives foo. A
// known path with another method gets 405 and an Allow list that starts with OPTIONS. Methods are
// case-sensitive, and HEAD never falls back to GET.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkedRequests,
    ::testing::Values(
        Row{"GET", "/", "", 200, "index", "", kText},
        Row{"POST", "/guestbook", "", 200, "add", "", kText},
        Row{"DELETE", "/guestbook/7", "", 200, "delete id=7", "", kText},
        Row{"DELETE", "/guestbook/7/x", "", 200, "delete id=7/x", "", kText},
        Row{"DELETE", "/guestbook/7", "/guestbook/%37", 200, "delete id=%37", "", kText},
        Row{"DELETE", "/guestbook/a b", "", 200, "delete id=a b", "", kText},
        Row{"DELETE", "/guestbook//", "", 200, "delete id=/", "", kText},
        Row{"DELETE", "/guestbook/", "", 404, kNotFound, "", kJson},
        Row{"POST", "/guestbook/", "", 404, kNotFound, "", kJson},
        Row{"DELETE", "/guestbook", "", 405, kNotAllowed, "OPTIONS, POST", kJson},
        Row{"GET", "/guestbook", "", 405, kNotAllowed, "OPTIONS, POST", kJson},
        Row{"GET", "/guestbook/7", "", 405, kNotAllowed, "OPTIONS, DELETE", kJson},
        Row{"POST", "/guestbook", "/%67uestbook", 404, kNotFound, "", kJson},
        Row{"GET", "/guestbookx", "", 404, kNotFound, "", kJson},
        Row{"GET", "/Guestbook", "", 404, kNotFound, "", kJson},
        Row{"GET", "//", "", 404, kNotFound, "", kJson},
        Row{"GET", "/index.html", "", 404, kNotFound, "", kJson},
        Row{"GET", "/css/site.css", "", 200, "css *=/site.css", "", kText},
        Row{"GET", "/cssfoo", "", 200, "css *=foo", "", kText},
        Row{"GET", "/css", "", 200, "css *=", "", kText},
        Row{"GET", "/images/logo.png", "", 200, "images *=/logo.png", "", kText},
        Row{"POST", "/css/site.css", "", 405, kNotAllowed, "OPTIONS, GET", kJson},
        Row{"HEAD", "/", "", 405, "", "OPTIONS, GET", ""},
        Row{"HEAD", "/css/site.css", "", 405, "", "OPTIONS, GET", ""},
        Row{"HEAD", "/nowhere", "", 404, "", "", ""},
        Row{"get", "/", "", 405, kNotAllowed, "OPTIONS, GET", kJson},
        Row{"OPTIONS", "/", "", 204, "", "OPTIONS, GET", ""},
        Row{"OPTIONS", "/guestbook/7", "", 204, "", "OPTIONS, DELETE", ""},
        Row{"OPTIONS", "/guestbook/", "", 404, kNotFound, "", kJson},
        Row{"CONNECT", "", "", 404, kNotFound, "", kJson}));

TEST(Dispatch, TheQueryPlaysNoPartInRouting) {
  // The query is handed over apart from the path, and the index route must still match.
  Answer a = dispatch(guestbookServer(), request("GET", "/", "", "x=1"));
  EXPECT_EQ(a.body, "index");
}

// PathParam is empty for a name the route lacks, and for every name in the server's answers.
TEST(Dispatch, PathParamOfAMissingNameOrOfAServerAnswerIsEmpty) {
  web::WebServer server;
  std::vector<std::string> seen;
  // Asks for the route's own name, the same name in capitals and the wildcard, joined by bars.
  // With id 7 this gives "7||", which also shows that names are case-sensitive.
  auto probe = [&seen](web::RequestContext& ctx) -> asio::awaitable<web::Error> {
    seen.push_back(std::string(ctx.PathParam("id")) + "|" + std::string(ctx.PathParam("ID")) + "|" +
                   std::string(ctx.PathParam("*")));
    co_return web::Error{};
  };
  server.use([&](web::RequestContext& ctx, const web::Handler& next) -> asio::awaitable<web::Error> {
    // The probe runs after the rest of the chain, when the route has been chosen, and the chain's
    // error is passed on untouched.
    web::Error e = co_await next(ctx);
    co_await probe(ctx);
    co_return e;
  });
  server.addRoute("DELETE", "/guestbook/:id", probe);
  dispatch(server, request("DELETE", "/guestbook/7"));
  dispatch(server, request("GET", "/guestbook/7"));
  dispatch(server, request("OPTIONS", "/guestbook/7"));
  dispatch(server, request("GET", "/nowhere"));
  // The DELETE leaves two entries, one from its handler and one from the middleware. The 405, the
  // 204 and the 404 never reach the handler and leave one empty entry each.
  EXPECT_EQ(seen, (std::vector<std::string>{"7||", "7||", "||", "||", "||"}));
}

// Without a middleware the error still reaches writeErrorAnswer, from dispatchRequest itself.
TEST(Dispatch, AnErrorWithoutMiddlewareIsAnsweredByDispatch) {
  web::WebServer server;
  server.addRoute("GET", "/fail", [](web::RequestContext&) -> asio::awaitable<web::Error> {
    co_return web::Error("database on fire");
  });
  Answer a = dispatch(server, request("GET", "/fail"));
  EXPECT_EQ(a.status, 500);
  // The client gets a general message; the text of the handler's error does not appear in the
  // answer.
  EXPECT_EQ(a.body, "{\"message\":\"Internal Server Error\"}\n");
  EXPECT_EQ(dispatch(server, request("GET", "/nowhere")).body, kNotFound);
}

// The chain's own failure (a log line that could not be written) finds the answer committed.
TEST(Dispatch, AFailedLogWriteAddsNothingToTheAnswer) {
  web::WebServer server;
  // Each write reports a broken pipe, so the middleware hands an error to dispatchRequest after
  // the 404 has gone out.
  server.use(logging::requestLogger([](std::string_view) { return EPIPE; }));
  addGuestbookRoutes(server);
  Answer a = dispatch(server, request("GET", "/nowhere"));
  EXPECT_EQ(a.status, 404);
  // An exact match, so a second error body appended to the first would fail here.
  EXPECT_EQ(a.body, kNotFound);
}

// Keeps what writeHeld gets until endHeld, whose send fails when `failEnd`.
class HoldingWriter : public static_test::RecordingWriter {
 public:
  asio::awaitable<web::WriteResult> writeHeld(std::string_view bytes) override {
    if (bytes.empty()) co_return web::WriteResult{};  // as the answer writer: nothing to hold
    held_ = bytes;
    co_return web::WriteResult{bytes.size(), {}};
  }
  bool holding() const override { return !held_.empty(); }
  asio::awaitable<web::Error> endHeld() override {
    ++ends;
    if (!failEnd) body.append(held_);
    held_ = {};
    co_return failEnd ? web::Error("write: broken pipe") : web::Error{};
  }

  bool failEnd = false;
  int ends = 0;

 private:
  std::string_view held_;
};

// A body the writer holds leaves when the handler has ended, inside the chain: the log line
// shows its failed send as the handler's error, with its bytes not counted.
TEST(Dispatch, AHeldBodyLeavesWhenTheHandlerEndsAndItsFailureIsLogged) {
  static const std::string page(5000, 'p');
  web::WebServer server;
  server.use(logging::requestLogger(captureLine));
  server.addRoute("GET", "/", [](web::RequestContext& ctx) -> asio::awaitable<web::Error> {
    web::Error e = co_await ctx.sendBody(200, "text/html", page, true);
    EXPECT_TRUE(ctx.response.writer.holding());
    co_return e;
  });
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    gLines.clear();
    HoldingWriter writer;
    writer.failEnd = fail;
    web::Request req = request("GET", "/");
    static_test::run(server.dispatchRequest(req, writer));
    EXPECT_EQ(writer.ends, 1);
    EXPECT_FALSE(writer.holding());
    EXPECT_EQ(writer.body.size(), fail ? 0u : page.size());
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_NE(gLines[0].find("\"status\":200,"), std::string::npos) << gLines[0];
    EXPECT_NE(gLines[0].find(fail ? "\"error\":\"write: broken pipe\"" : "\"error\":\"\""), std::string::npos) << gLines[0];
    EXPECT_NE(gLines[0].find(fail ? "\"bytes_out\":0}" : "\"bytes_out\":5000}"), std::string::npos) << gLines[0];
  }
}

// Dispatches GET "/" through `writer`, whose held body must have left by the end; returns the
// one log line (empty where there is not exactly one).
std::string dispatchHeld(web::WebServer& server, HoldingWriter& writer) {
  gLines.clear();
  web::Request req = request("GET", "/");
  static_test::run(server.dispatchRequest(req, writer));
  EXPECT_EQ(writer.ends, 1);
  EXPECT_FALSE(writer.holding());
  EXPECT_EQ(gLines.size(), 1u);
  return gLines.size() == 1 ? gLines[0] : std::string();
}

// A middleware that answers without calling next leaves its held body with the context that
// keeps it: the body leaves before the chain ends, and the logger around it sees it sent.
TEST(Dispatch, AHeldBodyOfAMiddlewareThatAnswersLeavesInsideTheChain) {
  static const std::string page(5000, 'm');
  web::WebServer server;
  server.use(logging::requestLogger(captureLine));
  server.use([](web::RequestContext& ctx, const web::Handler&) -> asio::awaitable<web::Error> {
    co_return co_await ctx.sendBody(200, "text/html", page, true);
  });
  server.addRoute("GET", "/", [](web::RequestContext& ctx) { return ctx.SendText(200, "handler"); });
  HoldingWriter writer;
  const std::string line = dispatchHeld(server, writer);
  EXPECT_TRUE(writer.body == page) << writer.body.size();
  EXPECT_NE(line.find("\"bytes_out\":5000}"), std::string::npos) << line;
}

// Holds a page, then writes nothing more while it is held.
asio::awaitable<web::Error> holdThenWriteNothing(web::RequestContext& ctx) {
  static const std::string page(5000, 'e');
  web::Error e = co_await ctx.sendBody(200, "text/html", page, true);
  co_await ctx.response.writeHeldBody("");
  EXPECT_TRUE(ctx.response.writer.holding());
  co_return e;
}

// An empty write while a body is held accepts nothing and leaves the held bytes as they were:
// their failed send still takes them back from the count.
TEST(Dispatch, AnEmptyWriteWhileABodyIsHeldKeepsItsCount) {
  web::WebServer server;
  server.use(logging::requestLogger(captureLine));
  server.addRoute("GET", "/", holdThenWriteNothing);
  HoldingWriter writer;
  writer.failEnd = true;
  const std::string line = dispatchHeld(server, writer);
  EXPECT_NE(line.find("\"bytes_out\":0}"), std::string::npos) << line;
}

}  // namespace
}  // namespace routing_test
