// The unread badge: one set_badge_count (tray image decode and switch, overlay drawn and
// put onto main's icon) on the headless framework, the badge image alone, and the same
// 16 x 16 image drawn with bare cairo calls. A last run makes 10,000 calls with changing
// counts and reports resident memory and open descriptors before and after.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <dirent.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <string>

#include "config/app_icon.h"
#include "config/window_table.h"
#include "framework/app.h"
#include "framework/headless/headless_backend.h"
#include "platform/png.h"
#include "platform/posix/launcher_entry_badge.h"
#include "shell/badge.h"
#include "shell/commands.h"
#include "shell/tray_images.h"
#include "support/allocation_count.h"

namespace {

using namespace parlune;

const std::uint32_t kCounts[] = {1, 7, 42, 99, 100, 3};

struct BadgeApp {
  BadgeApp() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the launcher-entry signal has no bus here
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    fw::AppHandlers handlers;
    handlers.platform.taskbar = std::make_shared<platform::posix::LauncherEntryBadge>("com.drovane.talk.desktop");
    AppContext context;
    context.config.windows = window_table();
    context.app_icon = app_icon();
    core = std::make_shared<fw::AppCore>(backend, std::move(handlers), std::move(context));
    backend.attach(*core);
    (void)backend.create_tray(fw::TraySpec{"main", app_icon(), "", {}, false});
    backend.add_window(*core->context().config.window(kMainLabel));
  }
  fw::HeadlessBackend backend;
  std::shared_ptr<fw::AppCore> core;
};

void BM_SetBadgeCount(benchmark::State& state) {
  BadgeApp b;
  const fw::App app = b.core->app();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set_badge_count(app, kCounts[i++ % std::size(kCounts)]));
    if (i % 256 == 0) b.backend.clear_log();  // the headless backend keeps every request
  }
}
BENCHMARK(BM_SetBadgeCount);

void BM_BadgeImage(benchmark::State& state) {
  const auto count = std::uint32_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(badge_image(count));
}
BENCHMARK(BM_BadgeImage)->Arg(7)->Arg(42)->Arg(100);

// The part of a call that reads the embedded tray image (decoded afresh every time).
void BM_DecodeTrayImage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::decode_png(tray_badge_png()));
}
BENCHMARK(BM_DecodeTrayImage);

// The same disc and text with nothing around it: no unpremultiplied copy, no clip.
void BM_CairoAlone(benchmark::State& state) {
  const std::string text = badge_text(std::uint32_t(state.range(0)));
  const double height = badge_font_height(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(surface);
    cairo_arc(cr, 8, 8, 8, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 59 / 255.0, 30 / 255.0);
    cairo_fill(cr);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, height / 1.117);
    cairo_move_to(cr, 3, 12);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_show_text(cr, text.c_str());
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}
BENCHMARK(BM_CairoAlone)->Arg(7)->Arg(42)->Arg(100);

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

long open_fds() {
  long n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++n;
    ::closedir(dir);
  }
  return n - 3;  // ".", ".." and the listing's own
}

// Resident memory and descriptors around 10,000 calls with changing counts, after a
// warm-up that fills the font and image caches.
void BM_TenThousandCalls(benchmark::State& state) {
  BadgeApp b;
  const fw::App app = b.core->app();
  for (std::uint32_t i = 0; i < 1000; ++i) (void)set_badge_count(app, i % 150);
  b.backend.clear_log();
  const long rss_before = resident_kib(), fds_before = open_fds();
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < 10000; ++i) {
      (void)set_badge_count(app, (i * 7919u) % 150);
      if (i % 256 == 0) b.backend.clear_log();
    }
  }
  b.backend.clear_log();
  state.counters["rss_kib_before"] = double(rss_before);
  state.counters["rss_kib_after"] = double(resident_kib());
  state.counters["fds_before"] = double(fds_before);
  state.counters["fds_after"] = double(open_fds());
}
BENCHMARK(BM_TenThousandCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
