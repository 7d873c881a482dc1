// Rendering "index" of the shipped views with 10 and 1,000 entries, as the page route does it:
// the snapshot turned into a template value, then executed into a fresh buffer.

#include <benchmark/benchmark.h>

#include "cmd/main/store.h"
#include "cmd/main/templates.h"
#include "cmd/main/view_values.h"
#include "template/template.h"

namespace {

using guestbook::Page;

const guestbook::Templates* views() {
  static std::shared_ptr<const guestbook::Templates> loaded = [] {
    std::shared_ptr<const guestbook::Templates> t;
    guestbook::loadTemplates(GB_VIEWS_DIR, t);
    return t;
  }();
  return loaded.get();
}

Page pageOf(std::int64_t n) {
  Page page;
  for (std::int64_t i = 1; i <= n; ++i)
    page.Data.Entries.push_back({"Guest number " + std::to_string(i),
                                 "A message of ordinary length, with <markup> & \"quotes\" to escape.", i});
  return page;
}

// With `reuse`, one buffer serves every iteration, which leaves out the page faults of a
// freshly grown buffer and shows the engine's own cost.
void render(benchmark::State& state, bool reuse) {
  const guestbook::Templates* t = views();
  if (!t) {
    state.SkipWithError("the views in " GB_VIEWS_DIR " do not load");
    return;
  }
  const Page page = pageOf(state.range(0));
  std::size_t bytes = 0;
  std::string kept;
  for (auto _ : state) {
    tmpl::ValueArena arena;
    tmpl::Value value = guestbook::pageValue(page, arena);
    std::string fresh;
    std::string& out = reuse ? kept : fresh;
    out.clear();
    tmpl::Error e = t->templates->execute("index", value, out);
    if (e) {
      state.SkipWithError(e.text().c_str());
      return;
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void renderIndex(benchmark::State& state) { render(state, false); }
void renderIndexReusedBuffer(benchmark::State& state) { render(state, true); }
BENCHMARK(renderIndex)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(renderIndex)->Arg(1000)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(renderIndexReusedBuffer)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void buildPageValue(benchmark::State& state) {
  const Page page = pageOf(state.range(0));
  for (auto _ : state) {
    tmpl::ValueArena arena;
    benchmark::DoNotOptimize(guestbook::pageValue(page, arena));
  }
}
BENCHMARK(buildPageValue)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
