#include "framework/gtk/gtk_window_drop.h"

#include <string>
#include <vector>

namespace parlune::fw::gtk {

namespace {

// WebKit asks for the dragged data as soon as a drag enters the view, to show it to
// the page, and again on every entry: data that arrives is not a drop. Only the
// drag-drop signal is, and the data may arrive before it or just after it. The drag
// the state belongs to is held weakly: a new drag never finds the last one's paths.
struct DropState {
  GtkBackend* backend = nullptr;
  std::string label;
  GdkDragContext* drag = nullptr;  // weak
  std::vector<std::string> paths;  // as they arrived for `drag`
  bool have_paths = false;
  bool dropped = false;  // `drag` was dropped and its data has not arrived yet

  ~DropState() { follow(nullptr); }

  void follow(GdkDragContext* context) {
    if (drag == context) return;
    if (drag) g_object_remove_weak_pointer(G_OBJECT(drag), reinterpret_cast<gpointer*>(&drag));
    drag = context;
    if (drag) g_object_add_weak_pointer(G_OBJECT(drag), reinterpret_cast<gpointer*>(&drag));
    paths.clear();
    have_paths = dropped = false;
  }

  void report() {
    WindowEvent event;
    event.kind = WindowEvent::Kind::files_dropped;
    event.label = label;
    event.paths = std::move(paths);
    follow(nullptr);  // one drop, one report
    if (event.paths.empty()) return;
    if (auto* sink = backend->sink()) sink->window_event(event);
  }
};

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  static_cast<DropState*>(data)->follow(context);
  return FALSE;  // WebKit answers the drag
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint,
                           gpointer data) {
  auto* state = static_cast<DropState*>(data);
  g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
  if (!uris) return;  // one of the other forms WebKit asks for
  state->follow(context);
  std::vector<std::string> paths;
  for (gchar** uri = uris; *uri; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.emplace_back(path);
  }
  state->paths = std::move(paths);
  state->have_paths = true;
  if (state->dropped) state->report();
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  state->follow(context);
  if (state->have_paths) state->report();
  else state->dropped = true;
  return FALSE;  // WebKit completes the drop for the page
}

}  // namespace

void report_file_drops(WindowRecord& window) {
  auto* state = new DropState;
  state->backend = window.backend;
  state->label = window.entry.label;
  // The state lives as long as the view that sends it the signals.
  g_object_set_data_full(G_OBJECT(window.view), "parlune-file-drops", state,
                         [](gpointer data) { delete static_cast<DropState*>(data); });
  g_signal_connect(window.view, "drag-motion", G_CALLBACK(on_drag_motion), state);
  g_signal_connect(window.view, "drag-data-received", G_CALLBACK(on_drag_data_received), state);
  g_signal_connect(window.view, "drag-drop", G_CALLBACK(on_drag_drop), state);
}

}  // namespace parlune::fw::gtk
