// URL library speed and allocations: parse + serialize of realistic service
// addresses, topic reading, and pattern matching (which must not allocate).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/glob.h"
#include "base/url.h"
#include "base/url_pattern.h"
#include "support/allocation_count.h"

namespace {

// The list mixes schemes, percent-encoded queries, a fragment, an explicit default port with dot
// segments and an IP host; the benchmarks call value() on each parse result without checking it.
const std::vector<std::string> kUrls = {
    "https://talk.drovane.com/",
    "https://talk.drovane.com/login?app=1",
    "https://talk.drovane.com/chat/room?topic=%ED%94%84%EB%A1%9C%EC%A0%9D%ED%8A%B8%20%ED%9A%8C%EC%9D%98&popup=1",
    "https://talk.drovane.com/chat/popup?topic=general&name=%EA%B9%80%EC%B2%A0%EC%88%98#latest",
    "https://talk.drovane.com/board/view?channel=123456&post=987654321&from=notification",
    "https://talk.drovane.com/api/app-version",
    "https://talk.drovane.com/chat/room?topic=%EA%B0%9C%EB%B0%9C%ED%8C%80+%EA%B3%B5%EC%A7%80",
    "parlune://app.localhost/index.html",
    "https://TALK.drovane.com:443/a/./b/../c?q=1",
    "http://127.0.0.1:8765/chat?topic=t1",
};

void BM_ParseSerialize(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& u : kUrls) bytes += u.size();
  // The count is taken once before the loop. The difference afterwards, divided by the URL count,
  // gives allocations per URL, e.g. 30000 over 10000 URLs is 3.
  const std::size_t before = parlune::bench::allocation_count();
  for (auto _ : state) {
    for (const auto& u : kUrls) {
      auto url = parlune::url::parse(u);
      // Only the serialized size is kept, which is enough to stop the compiler from dropping the
      // parse and serialize work.
      benchmark::DoNotOptimize(parlune::url::serialize(url.value()).size());
    }
  }
  const auto urls = static_cast<double>(state.iterations() * kUrls.size());
  // kIsRate divides by elapsed seconds and kInvert takes the reciprocal, giving seconds per URL:
  // 10000 URLs in 5 ms is 2e6 per second, shown as 500 ns.
  state.counters["ns_per_url"] = benchmark::Counter(urls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_url"] = static_cast<double>(parlune::bench::allocation_count() - before) / urls;
  // The byte count is the summed input lengths per pass times the number of passes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseSerialize);

// The input is built once outside the loop, so only parse is timed, and only ok() is kept.
void BM_ParseKoreanHost(benchmark::State& state) {
  const std::string input = "https://\xEC\xB9\xB4\xEC\xB9\xB4\xEC\x98\xA4.\xED\x95\x9C\xEA\xB5\xAD/chat?topic=a";
  for (auto _ : state) benchmark::DoNotOptimize(parlune::url::parse(input).ok());
}
BENCHMARK(BM_ParseKoreanHost);

void BM_UrlTopic(benchmark::State& state) {
  // Parsed once before the loop, so only url_topic is timed.
  auto url = parlune::url::parse(kUrls[2]).value();
  for (auto _ : state) benchmark::DoNotOptimize(parlune::url::url_topic(url));
}
BENCHMARK(BM_UrlTopic);

void BM_PatternMatch(benchmark::State& state) {
  const auto pattern = parlune::url::UrlPattern::compile("https://talk.drovane.com/*").value();
  std::vector<parlune::url::Url> urls;
  for (const auto& u : kUrls) urls.push_back(parlune::url::parse(u).value());
  // All parsing happens before this count, so the difference covers only the matches() calls,
  // which are expected to allocate nothing.
  const std::size_t before = parlune::bench::allocation_count();
  for (auto _ : state) {
    for (const auto& url : urls) benchmark::DoNotOptimize(pattern.matches(url));
  }
  const auto calls = static_cast<double>(state.iterations() * urls.size());
  state.counters["ns_per_match"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_match"] = static_cast<double>(parlune::bench::allocation_count() - before) / calls;
}
BENCHMARK(BM_PatternMatch);

void BM_LabelPatternMatch(benchmark::State& state) {
  const auto pattern = parlune::LabelPattern::compile("chat_popup_[1-5]").value();
  const std::string labels[] = {"chat_popup_3", "main", "notif_popup", "chat_popup_9"};
  const std::size_t before = parlune::bench::allocation_count();
  for (auto _ : state) {
    for (const auto& l : labels) benchmark::DoNotOptimize(pattern.matches(l));
  }
  // Four is the length of labels, so this gives allocations per matches() call.
  state.counters["allocs_per_match"] =
      static_cast<double>(parlune::bench::allocation_count() - before) / static_cast<double>(state.iterations() * 4);
}
BENCHMARK(BM_LabelPatternMatch);

}  // namespace

BENCHMARK_MAIN();
