// Loaded into the real program for the end-to-end tests only (LD_PRELOAD): it lets a
// test make the program navigate a window's web view, as the shell's own navigate
// request does, and measures how long the event loop goes without running.
//
// With PARLUNE_E2E_HOLD_SCRIPTS set to an address prefix, every script the program runs
// in a page is logged to the FIFO's path + ".scripts", one a line: the page's address
// when it was asked for, a tab, the script; and a script for a view that does not yet
// show a loaded page under that prefix runs once it does: the test then sees what the
// script does in that page as on a machine that loads it at once. The restart script of
// an update is started with the driver too, so the program it restarts has it again.
//
// With PARLUNE_E2E_SLOW_EXIT set to a number of seconds, the program's final _Exit waits
// that long first: a program that is slow to shut down, still holding what it holds.
//
// With PARLUNE_E2E_CRITICAL set, the program meets a GLib critical as it starts, before
// any window can appear: a program that dies at start, for the runner to notice.
//
// Commands, one a line, on the FIFO named by PARLUNE_E2E_DRIVER:
//   navigate FROM TO   the first web view whose address starts with FROM loads TO
//   show FROM          shows the window of that web view
//   stall_reset        forgets the longest stall so far
//   stall_report PATH  writes the longest stall since the last reset, in ms, to PATH
// Each command runs on the loop thread; "done N" is appended to the FIFO's path + ".log"
// after the Nth command.

#include <dlfcn.h>
#include <errno.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set before static constructors of this library have run: no object with a constructor here.
const char* fifo_path = nullptr;
const char* preload = nullptr;  // this library, for the restart script
gint64 last_tick = 0;
gint64 longest_stall = 0;
int commands_done = 0;
unsigned slow_exit_seconds = 0;

gboolean tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  if (last_tick && now - last_tick > longest_stall) longest_stall = now - last_tick;
  last_tick = now;
  return G_SOURCE_CONTINUE;
}

WebKitWebView* view_at(const std::string& prefix, GtkWidget** window_out) {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it && !found; it = it->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    if (uri && std::string(uri).starts_with(prefix)) {
      found = WEBKIT_WEB_VIEW(child);
      if (window_out) *window_out = GTK_WIDGET(it->data);
    }
  }
  g_list_free(windows);
  return found;
}

gboolean run_command(gpointer data) {
  auto* line = static_cast<std::string*>(data);
  std::istringstream in(*line);
  std::string verb, first, second;
  in >> verb >> first >> second;
  std::string outcome = "ok";
  if (verb == "navigate" || verb == "show") {
    GtkWidget* window = nullptr;
    WebKitWebView* view = view_at(first, &window);
    if (!view) outcome = "no view at " + first;
    else if (verb == "navigate") webkit_web_view_load_uri(view, second.c_str());
    else gtk_widget_show(window);
  } else if (verb == "stall_reset") {
    longest_stall = 0;
    last_tick = g_get_monotonic_time();
  } else if (verb == "stall_report") {
    std::ofstream(first) << longest_stall / 1000.0 << "\n";
  } else {
    outcome = "unknown command " + verb;
  }
  std::ofstream(std::string(fifo_path) + ".log", std::ios::app) << "done " << ++commands_done << " " << outcome << "\n";
  delete line;
  return G_SOURCE_REMOVE;
}

void read_commands() {
  for (;;) {
    std::ifstream fifo(fifo_path);
    if (!fifo) return;
    std::string line;
    while (std::getline(fifo, line))
      if (!line.empty()) g_main_context_invoke(nullptr, run_command, new std::string(line));
  }
}

__attribute__((constructor)) void start_driver() {
  // Only the program itself; the restart script and its commands carry the library on
  // to the program they start.
  if (std::strcmp(program_invocation_short_name, "parlune") != 0) return;
  if (std::getenv("PARLUNE_E2E_CRITICAL")) g_critical("a critical the test asked for");
  const char* path = std::getenv("PARLUNE_E2E_DRIVER");
  if (!path || !*path) return;
  fifo_path = ::strdup(path);
  if (const char* library = std::getenv("LD_PRELOAD")) preload = ::strdup(library);
  if (const char* seconds = std::getenv("PARLUNE_E2E_SLOW_EXIT"))
    slow_exit_seconds = std::strtoul(seconds, nullptr, 10);
  // The program's own child processes (web processes among them) go without it; the
  // program an update restarts is not slow to end.
  ::unsetenv("PARLUNE_E2E_SLOW_EXIT");
  ::unsetenv("PARLUNE_E2E_DRIVER");
  ::unsetenv("LD_PRELOAD");
  g_timeout_add(2, tick, nullptr);
  std::thread(read_commands).detach();
}

using Evaluate = void (*)(WebKitWebView*, const char*, gssize, const char*, const char*, GCancellable*,
                          GAsyncReadyCallback, gpointer);

Evaluate real_evaluate() {
  static const auto real = reinterpret_cast<Evaluate>(::dlsym(RTLD_NEXT, "webkit_web_view_evaluate_javascript"));
  return real;
}

bool under_hold_prefix(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && std::string(uri).starts_with(std::getenv("PARLUNE_E2E_HOLD_SCRIPTS"));
}

// The scripts held for one view, in order, until it has loaded a page under the prefix.
struct Held {
  std::vector<std::string> scripts;
  gulong handler = 0;
};

void release_held(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED || !under_hold_prefix(view)) return;
  auto* held = static_cast<Held*>(data);
  g_object_set_data(G_OBJECT(view), "e2e-held", nullptr);
  g_signal_handler_disconnect(view, held->handler);
  for (const auto& script : held->scripts)
    real_evaluate()(view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
  delete held;
}

}  // namespace

extern "C" {

// The program's scripts in pages: logged, and held back when asked (see the top).
void webkit_web_view_evaluate_javascript(WebKitWebView* view, const char* script, gssize length, const char* world,
                                         const char* source_uri, GCancellable* cancellable,
                                         GAsyncReadyCallback callback, gpointer user_data) {
  if (fifo_path && std::getenv("PARLUNE_E2E_HOLD_SCRIPTS")) {
    const std::string text(script, length < 0 ? std::strlen(script) : std::size_t(length));
    const char* uri = webkit_web_view_get_uri(view);
    std::ofstream(std::string(fifo_path) + ".scripts", std::ios::app) << (uri ? uri : "") << "\t" << text << "\n";
    if (!world && !callback && (webkit_web_view_is_loading(view) || !under_hold_prefix(view))) {
      auto* held = static_cast<Held*>(g_object_get_data(G_OBJECT(view), "e2e-held"));
      if (!held) {
        held = new Held;
        held->handler = g_signal_connect(view, "load-changed", G_CALLBACK(release_held), held);
        g_object_set_data(G_OBJECT(view), "e2e-held", held);
      }
      held->scripts.push_back(text);
      return;
    }
  }
  real_evaluate()(view, script, length, world, source_uri, cancellable, callback, user_data);
}

// The restart script of an update (sh -c, started detached) gets the driver back in its
// environment, so the program it starts has it too.
[[noreturn]] void _Exit(int code) noexcept {
  using Exit = void (*)(int);
  static const auto real = reinterpret_cast<Exit>(::dlsym(RTLD_NEXT, "_Exit"));
  if (slow_exit_seconds) ::sleep(slow_exit_seconds);
  real(code);
  __builtin_unreachable();
}

int posix_spawn(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                        char* const[]);
  static const auto real = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, "posix_spawn"));
  const bool restart_script = fifo_path && preload && argv && argv[0] && argv[1] && argv[2] &&
                              std::strcmp(argv[1], "-c") == 0 && std::strstr(argv[2], "--updated");
  if (!restart_script) return real(pid, file, actions, attributes, argv, envp);
  std::vector<std::string> added{std::string("LD_PRELOAD=") + preload, std::string("PARLUNE_E2E_DRIVER=") + fifo_path};
  std::vector<char*> env;
  for (char* const* at = envp; at && *at; ++at) env.push_back(*at);
  for (auto& entry : added) env.push_back(entry.data());
  env.push_back(nullptr);
  return real(pid, file, actions, attributes, argv, env.data());
}

}  // extern "C"
