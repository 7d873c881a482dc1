// The response header map across answers: clear drops every field, the room of a few short
// fields serves the next answer's without allocating, and a long value's room is given back.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/http1/response_writer.h"
#include "tests/routing/allocation_counter.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields fieldsOf(const web::ResponseHeaders& h) { return Fields(h.fields().begin(), h.fields().end()); }

TEST(ResponseHeaders, ClearedFieldsAreGoneAndTheirRoomServesTheNextAnswer) {
  web::ResponseHeaders h;
  h.set("Content-Type", "text/css; charset=utf-8");
  h.add("Vary", "Accept");
  h.set("Last-Modified", "Wed, 30 Dec 2026 02:04:56 GMT");
  h.add("vary", "Origin");
  h.del("VARY");
  h.set("content-type", "text/plain; charset=utf-8");  // replaces, and goes to the end
  EXPECT_EQ(fieldsOf(h), (Fields{{"Last-Modified", "Wed, 30 Dec 2026 02:04:56 GMT"},
                                 {"content-type", "text/plain; charset=utf-8"}}));

  h.clear();
  EXPECT_TRUE(h.fields().empty());
  EXPECT_FALSE(h.has("Last-Modified"));
  const long before = alloc_test::allocationCount();
  h.set("Accept-Ranges", "bytes");
  h.set("Last-Modified", "Thu, 31 Dec 2026 23:59:59 GMT");
  h.add("Content-Length", "1024");
  EXPECT_EQ(alloc_test::allocationCount() - before, 0);
  EXPECT_EQ(fieldsOf(h), (Fields{{"Accept-Ranges", "bytes"},
                                 {"Last-Modified", "Thu, 31 Dec 2026 23:59:59 GMT"},
                                 {"Content-Length", "1024"}}));

  // A long value's room is not kept for the next answer: the same value again needs it anew.
  const std::string location(4096, 'x');
  h.set("Location", location);
  h.clear();
  const long again = alloc_test::allocationCount();
  h.set("Location", location);
  EXPECT_EQ(alloc_test::allocationCount() - again, 1);
  EXPECT_EQ(h.get("location"), location);
}

}  // namespace
