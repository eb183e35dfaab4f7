// Cost of the permission check that every page call passes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "base/url.h"
#include "config/build_settings.h"
#include "config/permission_table.h"

namespace {

using parlune::PageOrigin;

const parlune::PermissionTable& table() {
  static const parlune::PermissionTable t = [] {
    auto built = parlune::build_permission_table(parlune::build::kServiceOrigin);
    if (!built) std::abort();
    return std::move(built).value();
  }();
  return t;
}

PageOrigin service_page() {
  auto page = parlune::url::parse(std::string(parlune::build::kServiceOrigin) + "/main?popup=1&topic=42");
  if (!page) std::abort();
  return PageOrigin::remote(std::move(page).value());
}

// The toast page hiding its own window: a local page, last of the seven labels.
void BM_AdmitLocal(benchmark::State& state) {
  const auto& t = table();
  const PageOrigin origin = PageOrigin::local();
  for (auto _ : state) {
    benchmark::DoNotOptimize(parlune::admit_call(t, "plugin:window|hide", "notif_popup", "notif_popup", origin));
  }
}
BENCHMARK(BM_AdmitLocal);

// A service page in the main window, on a key with two pairs of grants.
void BM_AdmitRemote(benchmark::State& state) {
  const auto& t = table();
  const PageOrigin origin = service_page();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        parlune::admit_call(t, "plugin:notification|is_permission_granted", "main", "main", origin));
  }
}
BENCHMARK(BM_AdmitRemote);

// An application command from a chat pop-up's service page.
void BM_AdmitAppCommand(benchmark::State& state) {
  const auto& t = table();
  const PageOrigin origin = service_page();
  for (auto _ : state) {
    benchmark::DoNotOptimize(parlune::admit_call(t, "get_pending_nav", "chat_popup_3", "chat_popup_3", origin));
  }
}
BENCHMARK(BM_AdmitAppCommand);

// Refusals: a key with no grant, and a granted key from a foreign page.
void BM_RefuseUnknownKey(benchmark::State& state) {
  const auto& t = table();
  const PageOrigin origin = service_page();
  for (auto _ : state) {
    benchmark::DoNotOptimize(parlune::admit_call(t, "plugin:shell|execute", "main", "main", origin));
  }
}
BENCHMARK(BM_RefuseUnknownKey);

void BM_RefuseForeignOrigin(benchmark::State& state) {
  const auto& t = table();
  auto page = parlune::url::parse("https://example.com/main");
  const PageOrigin origin = PageOrigin::remote(std::move(page).value());
  for (auto _ : state) {
    benchmark::DoNotOptimize(parlune::admit_call(t, "show_notif", "main", "main", origin));
  }
}
BENCHMARK(BM_RefuseForeignOrigin);

// Start-up cost of the whole table: catalogue, resolution, 2,070 patterns.
void BM_BuildTable(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(parlune::build_permission_table(parlune::build::kServiceOrigin));
  }
}
BENCHMARK(BM_BuildTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
