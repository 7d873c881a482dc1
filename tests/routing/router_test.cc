#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/routing/router.h"
#include "server/routing/server_answers.h"
#include "tests/routing/allocation_counter.h"
#include "tests/routing/routing_support.h"

namespace routing_test {
namespace {

web::WebServer& server() {
  static web::WebServer s;
  return s;
}

// The outcome of routing `method` and `path` in one line: the stub's own answer (its name and
// parameters), "405 <Allow>", "204 <Allow>" or "404". Also checks what a caller cannot see in
// the answer: values are views into the path, and no value is left beyond the matched ones.
std::string route(const web::Router& router, std::string_view method, std::string_view path) {
  web::Request req = request(method, path);
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  router.findRoute(method, path, ctx);
  for (std::size_t i = 0; i < web::kMaxParams; ++i) {
    std::string_view v = ctx.paramValues[i];
    if (i >= ctx.paramCount && !v.empty()) return "left-over value " + std::string(v);
    if (!v.empty() && (v.data() < path.data() || v.data() + v.size() > path.data() + path.size()))
      return "value not a view into the path: " + std::string(v);
  }
  bool serverAnswer = ctx.handler == &web::notFoundHandler() || ctx.handler == &web::methodNotAllowedHandler() ||
                      ctx.handler == &web::optionsHandler();
  if (serverAnswer && ctx.paramCount != 0) return "parameters set for a server answer";
  if (ctx.handler == &web::notFoundHandler()) return "404";
  if (ctx.handler == &web::methodNotAllowedHandler()) return "405 " + std::string(ctx.allowedMethods);
  if (ctx.handler == &web::optionsHandler()) return "204 " + std::string(ctx.allowedMethods);
  if (!ctx.allowedMethods.empty()) return "allowed methods set for a route";
  static_test::run((*ctx.handler)(ctx));
  return writer.body;
}

struct RouteRow {
  std::string_view method, path, outcome;
};

void PrintTo(const RouteRow& r, std::ostream* os) { *os << r.method << " " << r.path; }

// A table that needs every kind of step back: literal, parameter and wildcard continuations on
// the same prefix, patterns that fit but lack the method, and shared prefixes split by later
// registrations.
const web::Router& backtrackingRouter() {
  static const web::Router r = [] {
    web::Router t;
    t.addRoute("GET", "/users/new", stub("users-new"));
    t.addRoute("GET", "/users/:id", stub("user"));
    t.addRoute("GET", "/users/:id/posts/:post", stub("post"));
    t.addRoute("GET", "/a/:x", stub("ax"));
    t.addRoute("POST", "/a/b*", stub("ab"));
    t.addRoute("POST", "/u/new", stub("unew"));
    t.addRoute("PUT", "/u/:id", stub("uid"));
    t.addRoute("GET", "/p/:a/:b/x", stub("pabx"));
    t.addRoute("GET", "/p/*", stub("pstar"));
    t.addRoute("GET", "/e/:x/b", stub("exb"));
    t.addRoute("GET", "/abc", stub("abc"));
    t.addRoute("GET", "/abd", stub("abd"));
    t.addRoute("GET", "/ab", stub("ab-literal"));
    t.addRoute("GET", "/a", stub("a"));
    return t;
  }();
  return r;
}

class Backtracking : public ::testing::TestWithParam<RouteRow> {};

TEST_P(Backtracking, Outcome) {
  const RouteRow& row = GetParam();
  EXPECT_EQ(route(backtrackingRouter(), row.method, row.path), row.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Backtracking,
    ::testing::Values(
        RouteRow{"GET", "/users/new", "users-new"},
        RouteRow{"GET", "/users/newx", "user id=newx"},      // literal matched in part: back to the parameter
        RouteRow{"GET", "/users/7", "user id=7"},
        RouteRow{"GET", "/users/7/posts/9", "post id=7 post=9"},
        RouteRow{"GET", "/users/7/x", "404"},                // a parameter with a continuation stops at "/"
        RouteRow{"GET", "/users/", "404"},                   // a parameter needs some path left
        RouteRow{"POST", "/a/bc", "ab *=c"},
        RouteRow{"GET", "/a/c", "ax x=c"},
        RouteRow{"GET", "/a/bc", "405 OPTIONS, POST"},       // the wildcard lacked GET: ":x" is never tried
        RouteRow{"PUT", "/u/new", "uid id=new"},             // fits "/u/new" without PUT: the search goes on
        RouteRow{"GET", "/u/new", "405 OPTIONS, POST"},      // two patterns fit without GET: the first met decides
        RouteRow{"OPTIONS", "/u/new", "204 OPTIONS, POST"},
        RouteRow{"GET", "/p/1/2/x", "pabx a=1 b=2"},
        RouteRow{"GET", "/p/1/2/y", "pstar *=1/2/y"},        // both abandoned values cleared
        RouteRow{"GET", "/p/", "pstar *="},                  // the wildcard takes an empty rest
        RouteRow{"GET", "/e//b", "exb x="},                  // an empty value when the rest begins with "/"
        RouteRow{"GET", "/abc", "abc"}, RouteRow{"GET", "/abd", "abd"}, RouteRow{"GET", "/ab", "ab-literal"},
        RouteRow{"GET", "/a", "a"}, RouteRow{"GET", "/abx", "404"}, RouteRow{"GET", "/abcd", "404"},
        RouteRow{"GET", "/A", "404"}, RouteRow{"GET", "", "404"}, RouteRow{"GET", "/", "404"}));

TEST(AddRoute, PutsASlashBeforeAPatternAndReadsAnEmptyOneAsTheRoot) {
  web::Router r;
  r.addRoute("GET", "", stub("root"));
  r.addRoute("GET", "guestbook", stub("gb"));
  r.addRoute("GET", ":name/x", stub("named"));
  EXPECT_EQ(route(r, "GET", "/"), "root");
  EXPECT_EQ(route(r, "GET", "/guestbook"), "gb");
  EXPECT_EQ(route(r, "GET", "/n/x"), "named name=n");
}

TEST(AddRoute, ALaterHandlerForTheSameMethodAndPatternReplacesTheFirst) {
  web::Router r;
  r.addRoute("GET", "/x", stub("first"));
  r.addRoute("GET", "/x", stub("second"));
  EXPECT_EQ(route(r, "GET", "/x"), "second");
  EXPECT_EQ(route(r, "OPTIONS", "/x"), "204 OPTIONS, GET");
}

TEST(AddRoute, RejectsBytesAfterTheWildcardAndTooManyParameters) {
  web::Router r;
  EXPECT_THROW(r.addRoute("GET", "/a*b", stub("x")), std::invalid_argument);
  std::string many;
  for (std::size_t i = 0; i <= web::kMaxParams; ++i) many += "/:p" + std::to_string(i);
  EXPECT_THROW(r.addRoute("GET", many, stub("x")), std::invalid_argument);
  // A refused pattern leaves the tree as it was: no node of it is left for a lookup to walk
  // (the walk would take more values than a context holds).
  std::string deep;
  for (std::size_t i = 0; i <= web::kMaxParams; ++i) deep += "/v" + std::to_string(i);
  EXPECT_EQ(route(r, "GET", deep), "404");
  EXPECT_EQ(route(r, "GET", "/ab"), "404");
  r.addRoute("GET", "/:a", stub("one"));
  EXPECT_EQ(route(r, "GET", deep), "one a=" + deep.substr(1));  // a parameter at the end takes it all
}

struct AllowedRow {
  std::vector<std::string_view> methods;  // registered on one path, in this order
  std::string_view text;
};

class AllowedMethods : public ::testing::TestWithParam<AllowedRow> {};

TEST_P(AllowedMethods, TextInTheFixedOrder) {
  web::Router r;
  for (std::string_view m : GetParam().methods) r.addRoute(m, "/p/:id", stub(std::string(m)));
  EXPECT_EQ(route(r, "BOGUS", "/p/1"), "405 " + std::string(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AllowedMethods,
    ::testing::Values(
        AllowedRow{{"GET"}, "OPTIONS, GET"},
        AllowedRow{{"POST", "GET"}, "OPTIONS, GET, POST"},
        AllowedRow{{"REPORT", "TRACE", "PUT", "PROPFIND", "POST", "PATCH", "HEAD", "GET", "DELETE", "CONNECT"},
                   "OPTIONS, CONNECT, DELETE, GET, HEAD, PATCH, POST, PROPFIND, PUT, TRACE, REPORT"},
        AllowedRow{{"OPTIONS", "GET"}, "OPTIONS, GET"},      // OPTIONS is never listed twice
        AllowedRow{{"BREW", "GET", "get"}, "OPTIONS, GET, BREW, get"},
        AllowedRow{{"GET", "GET"}, "OPTIONS, GET"}));

TEST(FindRoute, AllocatesNothing) {
  const web::Router& router = backtrackingRouter();
  web::Request req = request("GET", "/");
  static_test::RecordingWriter writer;
  web::RequestContext ctx(server(), req, writer);
  const std::pair<std::string_view, std::string_view> lookups[] = {
      {"GET", "/users/7/posts/9"}, {"GET", "/p/1/2/y"}, {"GET", "/a/bc"}, {"OPTIONS", "/u/new"}, {"GET", "/nowhere"}};
  for (auto [method, path] : lookups) {
    long before = alloc_test::allocationCount();
    router.findRoute(method, path, ctx);
    EXPECT_EQ(alloc_test::allocationCount() - before, 0) << method << " " << path;
  }
}

}  // namespace
}  // namespace routing_test
