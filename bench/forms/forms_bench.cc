// The form parsers on hostile shapes of input, at growing sizes, with the fitted complexity:
// a media type with n parameters, a part's Content-Disposition with n parameters, a multipart
// body full of near-delimiters of a long boundary fed in small pieces, and a lookup among n
// URL-encoded pieces. Each should grow as n (or n log n), never as n squared.

#include <string>

#include <benchmark/benchmark.h>

#include "server/forms/media_type.h"
#include "server/forms/multipart.h"
#include "server/forms/urlencoded.h"

namespace {

std::string manyParams(std::int64_t n) {
  std::string s = "application/x-www-form-urlencoded";
  for (std::int64_t i = 0; i < n; ++i) s += ";p" + std::to_string(i) + "=v";
  return s;
}

void MediaTypeParameters(benchmark::State& state) {
  const std::string value = manyParams(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(web::parseMediaType(value));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(value.size()));
}
BENCHMARK(MediaTypeParameters)->RangeMultiplier(10)->Range(1'000, 100'000)->Complexity();

void DispositionParameters(benchmark::State& state) {
  std::string body = "--B\r\nContent-Disposition: form-data";
  for (std::int64_t i = 0; i < state.range(0); ++i) body += ";x" + std::to_string(i) + "=1";
  body += "; name=m\r\n\r\nv\r\n--B--";
  for (auto _ : state) {
    web::MultipartReader reader("B");
    benchmark::DoNotOptimize(reader.feed(body));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(DispositionParameters)->RangeMultiplier(10)->Range(1'000, 100'000)->Complexity();

// A 64 KiB boundary, and file content that repeats all of it but the last byte, fed 1 KiB at a
// time (a file part, so that no growing value muddles the figures).
void NearDelimiters(benchmark::State& state) {
  const std::string boundary(64 * 1024, 'q');
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=v; filename=f\r\n\r\n";
  for (std::int64_t i = 0; i < state.range(0); ++i) body += "\r\n--" + boundary.substr(1) + "x";
  body += "\r\n--" + boundary + "--";
  for (auto _ : state) {
    web::MultipartReader reader(boundary);
    for (std::size_t at = 0; at < body.size(); at += 1024) reader.feed(std::string_view(body).substr(at, 1024));
    benchmark::DoNotOptimize(reader.finish());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(NearDelimiters)->RangeMultiplier(4)->Range(4, 256)->Complexity();

void UrlEncodedLookup(benchmark::State& state) {
  std::string text;
  for (std::int64_t i = 0; i < state.range(0); ++i) text += "a&";
  text += "name=last";
  for (auto _ : state) benchmark::DoNotOptimize(web::findUrlValue(text, "name"));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(UrlEncodedLookup)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
