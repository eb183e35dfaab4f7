// Cost of reading a page call's arguments, alone and as part of a whole routed call
// (building the call, reading, a body that does nothing, writing the reply).
// The allocs counter is heap allocations per call.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "framework/command_args.h"
#include "framework/headless/headless_backend.h"
#include "lib/route_command.h"
#include "support/allocation_count.h"

namespace {

using nlohmann::json;
using parlune::ArgPayload;
using parlune::ArgReader;

// Takes the number of heap allocations made since `before` and reports it as an average per
// iteration, so the counter reads as allocations per call; for example, 3,000 allocations over
// 1,000 iterations shows 3.
void report_allocs(benchmark::State& state, std::size_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(parlune::bench::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}

// Texts are moved out as they are read; short ones stay in place, so reading the
// same payload again costs what a fresh one would (a string, now empty).
void BM_ReadShowNotif(benchmark::State& state) {
  // The navigation fields appear under both snake_case and camelCase keys, but only the snake_case
  // ones are read below.
  ArgPayload payload =
      json::parse(R"({"title":"New message","body":"Hello there","nav_type":"topic","nav_topic":"t-42",)"
                  R"("navType":"topic","navTopic":"t-42"})");
  // The count is taken after the payload is parsed, so the parse's own allocations stay out of the
  // per-call figure.
  const auto before = parlune::bench::allocation_count();
  for (auto _ : state) {
    // A fresh reader is built over the same payload on each iteration, so building it is part of
    // every measured call.
    ArgReader args("show_notif", payload);
    auto title = args.text("title");
    auto body = args.text("body");
    auto nav_type = args.text("nav_type");
    auto nav_topic = args.text("nav_topic");
    // DoNotOptimize marks each result as used, so the compiler cannot drop any of the four reads.
    benchmark::DoNotOptimize(title);
    benchmark::DoNotOptimize(body);
    benchmark::DoNotOptimize(nav_type);
    benchmark::DoNotOptimize(nav_topic);
  }
  report_allocs(state, before);
}
BENCHMARK(BM_ReadShowNotif);

void BM_ReadCount(benchmark::State& state) {
  // 4294967295 is the largest 32-bit unsigned value, so the read works at the top of the range a
  // count can hold.
  ArgPayload payload = json::parse(R"({"count":4294967295})");
  const auto before = parlune::bench::allocation_count();
  for (auto _ : state) {
    ArgReader args("set_badge_count", payload);
    benchmark::DoNotOptimize(args.count("count"));
  }
  report_allocs(state, before);
}
BENCHMARK(BM_ReadCount);

void BM_ReadOptionalsAbsent(benchmark::State& state) {
  // Only the camelCase keys are present, so both optional reads find nothing; this measures the
  // path where the field is absent.
  ArgPayload payload = json::parse(R"({"navType":"topic","navTopic":"t-42"})");
  const auto before = parlune::bench::allocation_count();
  for (auto _ : state) {
    ArgReader args("show_main_and_hide_notif", payload);
    benchmark::DoNotOptimize(args.optional_text("nav_type"));
    benchmark::DoNotOptimize(args.optional_text("nav_topic"));
  }
  report_allocs(state, before);
}
BENCHMARK(BM_ReadOptionalsAbsent);

// Rejections build their text.
void BM_RejectWrongType(benchmark::State& state) {
  // The count arrives as the JSON string "3" rather than a number, so count() takes its rejection
  // path on every iteration.
  ArgPayload payload = json::parse(R"({"count":"3"})");
  const auto before = parlune::bench::allocation_count();
  for (auto _ : state) {
    ArgReader args("set_badge_count", payload);
    benchmark::DoNotOptimize(args.count("count"));
  }
  report_allocs(state, before);
}
BENCHMARK(BM_RejectWrongType);

void BM_RejectBytes(benchmark::State& state) {
  // The payload is 64 raw bytes instead of a JSON object, so asking it for a text field is
  // rejected each time.
  ArgPayload payload = std::vector<std::uint8_t>(64, 1);
  const auto before = parlune::bench::allocation_count();
  for (auto _ : state) {
    ArgReader args("read_file_base64", payload);
    benchmark::DoNotOptimize(args.text("path"));
  }
  report_allocs(state, before);
}
BENCHMARK(BM_RejectBytes);

// ---- Whole calls through the router, on the event-loop side.

// Every body answers null at once, but get_pending_nav runs its own.
auto idle_bodies() {
  // Rows with a completion receive it as their last parameter. It is picked by index
  // sizeof...(params) - 1 and called at once with an empty value. Every other row returns an empty
  // result, except get_pending_nav, which calls R::body.
  return [](const auto& row, auto&&... params) {
    using R = std::remove_cvref_t<decltype(row)>;
    if constexpr (parlune::router::is_long_row<R>) {
      // std::tie makes a tuple of references, so `done` refers to the caller's own completion.
      const parlune::Completion& done = std::get<sizeof...(params) - 1>(std::tie(params...));
      done(parlune::CommandValue{});
    } else {
      if (row.name == "get_pending_nav") return R::body(params...);
      return parlune::CommandResult(parlune::CommandValue{});
    }
  };
}

void route_calls(benchmark::State& state, const char* command, const char* args) {
  parlune::fw::HeadlessBackend backend;
  auto core = std::make_shared<parlune::fw::AppCore>(backend, parlune::fw::AppHandlers{}, parlune::AppContext{});
  const parlune::fw::App app = core->app();
  // get_pending_nav is the one command whose own body runs here, and a PendingNav is put into the
  // app state before any call.
  app.state().manage(std::make_shared<parlune::PendingNav>());
  const auto bodies = idle_bodies();
  // The payload is parsed once. Each iteration copies it into call.args, so that copy counts
  // toward the measured call.
  const json payload = json::parse(args);
  std::size_t replies = 0;
  // The sink only adds up reply lengths. `replies` is marked used after the loop, so the reply
  // writing stays in the measurement.
  const parlune::fw::Responder::Sink sink = [&replies](bool, std::string text) { replies += text.size(); };
  const auto before = parlune::bench::allocation_count();
  for (auto _ : state) {
    // The call is built afresh on each iteration, with the command, copied arguments, labels and a
    // new responder.
    parlune::fw::Invocation call;
    call.command = command;
    call.args = payload;
    call.window_label = "main";
    call.webview_label = "main";
    call.responder = parlune::fw::Responder(sink);
    benchmark::DoNotOptimize(parlune::route_command_with(bodies, app, call));
  }
  report_allocs(state, before);
  benchmark::DoNotOptimize(replies);
}

void BM_RouteGetPendingNav(benchmark::State& state) { route_calls(state, "get_pending_nav", "{}"); }
BENCHMARK(BM_RouteGetPendingNav);

void BM_RouteSetBadgeCount(benchmark::State& state) { route_calls(state, "set_badge_count", R"({"count":3})"); }
BENCHMARK(BM_RouteSetBadgeCount);

void BM_RouteShowNotif(benchmark::State& state) {
  // The title and body are Hangul, so the reader handles multi-byte UTF-8 text.
  route_calls(state, "show_notif",
              R"({"title":"새 메시지","body":"안녕하세요, 회의 자료를 공유드립니다","nav_type":"topic",)"
              R"("nav_topic":"t-42","navType":"topic","navTopic":"t-42"})");
}
BENCHMARK(BM_RouteShowNotif);

// A negative count is sent where set_badge_count reads a count, so this measures a call that is
// answered with a rejection.
void BM_RouteRejected(benchmark::State& state) { route_calls(state, "set_badge_count", R"({"count":-1})"); }
BENCHMARK(BM_RouteRejected);

}  // namespace

// BENCHMARK_MAIN supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
