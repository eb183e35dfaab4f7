// Serving one embedded page: lookup, brotli decompression, style nonces from the system's
// random source and the extended content security policy.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include "config/build_settings.h"
#include "config/builtin_pages.h"
#include "config/context_builder.h"
#include "framework/page_server.h"

namespace {

// The pages and the policy are built once, outside the loop. If any serving fails, the run is
// skipped with the error's text and stops, so that benchmark reports the error instead of a time.
void serve(benchmark::State& state, const char* path) {
  const auto pages = parlune::builtin_embedded_pages();
  const std::optional<std::string> csp =
      parlune::content_security_policy(parlune::build::kServiceOrigin, parlune::build::kServiceHost);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto served = parlune::fw::serve_page(*pages, csp, path);
    if (!served.ok()) {
      state.SkipWithError(served.error_text().c_str());
      return;
    }
    // `bytes` keeps the size of the last serving only: its body plus its policy text.
    bytes = served->body.size() + served->content_security_policy->size();
    benchmark::DoNotOptimize(served);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  // Throughput is iterations times the last size, which assumes each serving of one path has the
  // same size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // Heap in use after the run: servings keep nothing.
  state.counters["heap_in_use"] = static_cast<double>(mallinfo2().uordblks);
}

void BM_ServeToastPage(benchmark::State& state) { serve(state, "/notif-popup.html"); }  // the largest
void BM_ServeStartPage(benchmark::State& state) { serve(state, "/index.html"); }
void BM_ServeBlankPage(benchmark::State& state) { serve(state, "/popup.html"); }
// The path has a ".." segment and an encoded dot; if serving it fails, the run is reported as
// skipped, not timed.
void BM_ServeUnknownPath(benchmark::State& state) { serve(state, "/no/such/../page%2e"); }

BENCHMARK(BM_ServeToastPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeStartPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeBlankPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeUnknownPath)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
