// Loaded into the real program for the end-to-end tests only (LD_PRELOAD): it lets a
// test make the program navigate a window's web view, as the shell's own navigate
// request does, and measures how long the event loop goes without running.
//
// Commands, one a line, on the FIFO named by PARLUNE_E2E_DRIVER:
//   navigate FROM TO   the first web view whose address starts with FROM loads TO
//   show FROM          shows the window of that web view
//   stall_reset        forgets the longest stall so far
//   stall_report PATH  writes the longest stall since the last reset, in ms, to PATH
// Each command runs on the loop thread; "done N" is appended to the FIFO's path + ".log"
// after the Nth command.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Set before static constructors of this library have run: no object with a constructor here.
const char* fifo_path = nullptr;
gint64 last_tick = 0;
gint64 longest_stall = 0;
int commands_done = 0;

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
  const char* path = std::getenv("PARLUNE_E2E_DRIVER");
  if (!path || !*path) return;
  fifo_path = ::strdup(path);
  // The program's own child processes (web processes among them) go without it.
  ::unsetenv("PARLUNE_E2E_DRIVER");
  ::unsetenv("LD_PRELOAD");
  g_timeout_add(2, tick, nullptr);
  std::thread(read_commands).detach();
}

}  // namespace
