// One name rendered from several threads at once, its first execution racing.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "render_util.h"

namespace {

using tmpl::Value;

TEST(Concurrency, FirstExecutionsRaceToOneOutcome) {
  auto set = tmpl_test::makeSet({{"views/a.html",
                                  "{% define \"index\" %}{% for x in this %}<a href=\"/{{ x }}\">{{ x }}</a>"
                                  "{% include \"tail\" x %}{% end %}{% end %}"
                                  "{% define \"tail\" %}<script>f({{ this }})</script>{% end %}"
                                  "{% define \"bad\" %}<a {{ this }}>{% end %}"}});
  const Value items[] = {Value::text("a b"), Value::text("<c>")};
  const Value data = Value::list(items);
  const std::string want =
      "<a href=\"/a%20b\">a b</a><script>f( \"a b\" )</script>"
      "<a href=\"/%3cc%3e\">&lt;c&gt;</a><script>f( \"\\u003cc\\u003e\" )</script>";
  // In the template source 188 characters come before the print tag of "bad", so its braces open
  // at column 189 and `this` stands at 192.
  const std::string badError = "template: a.html:1:192: a print tag between attributes is ambiguous";

  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // Holds every thread until all eight are running, so that their first executions overlap;
      // without it the first thread could finish before the last one starts.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        auto r = tmpl_test::execute(*set, "index", data);
        if (r.out != want || !r.error.empty()) ++wrong;
        if (tmpl_test::execute(*set, "bad", Value()).error != badError) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // The error must stay the same on a later run with no other thread active.
  EXPECT_EQ(tmpl_test::execute(*set, "bad", Value()).error, badError);
}

}  // namespace
