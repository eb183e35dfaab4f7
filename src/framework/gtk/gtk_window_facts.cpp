// What a page may ask about its window, read from GTK and GDK as they stand: sizes
// and positions in physical pixels, states, monitors with their scale factors and
// the pointer.

#include <string>

#include "framework/gtk/gtk_window.h"

namespace parlune::fw::gtk {

namespace {

// Multiplies every field by the integer scale to turn logical units into physical pixels; e.g.
// {10, 20, 800, 600} at scale 2 becomes {20, 40, 1600, 1200}.
WindowFacts::Area physical(const GdkRectangle& area, int scale) {
  return {area.x * scale, area.y * scale, std::uint32_t(area.width * scale), std::uint32_t(area.height * scale)};
}

// Scales the geometry the same way as physical, carries the integer scale factor as a double, and
// gives an empty model when GDK reports none.
MonitorFacts monitor_facts(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return MonitorFacts{MonitorInfo{area.x * scale, area.y * scale, std::uint32_t(area.width * scale),
                                  std::uint32_t(area.height * scale), double(scale)},
                      model ? model : ""};
}

// A dark theme is either asked for by the settings or named so ("Adwaita-dark").
bool dark_theme(GtkWidget* widget) {
  gboolean prefer_dark = FALSE;
  g_autofree gchar* name = nullptr;
  // Reads both settings in one call; the nullptr ends the property list, and g_autofree frees the
  // theme name.
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &name, nullptr);
  // The name is compared in lowercase, so "Adwaita-Dark" counts too, as does a variant written
  // with a colon; a missing name counts as not dark.
  g_autofree gchar* lower = name ? g_ascii_strdown(name, -1) : nullptr;
  const bool named_dark = lower && (g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark"));
  return prefer_dark || named_dark;
}

}  // namespace

WindowFacts window_facts(WindowRecord& w) {
  GtkWindow* window = GTK_WINDOW(w.window);
  GdkDisplay* display = gtk_widget_get_display(w.window);
  // Realizing creates the GDK surface if there is none yet, so position, frame and state can be
  // read even for a window not shown; the surface is still checked below.
  gtk_widget_realize(w.window);
  GdkWindow* surface = gtk_widget_get_window(w.window);
  // This one widget factor scales every pixel value below, the pointer position included.
  const int scale = gtk_widget_get_scale_factor(w.window);

  WindowFacts facts;
  facts.scale_factor = double(scale);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // Starts at the origin with the window's size; the origin and frame are filled in only when a
  // surface exists, otherwise outer equals inner.
  GdkRectangle inner{0, 0, width, height};
  GdkRectangle outer = inner;
  if (surface) {
    gdk_window_get_origin(surface, &inner.x, &inner.y);
    // The frame extents take in the frame the window manager draws around the window.
    gdk_window_get_frame_extents(surface, &outer);
    const GdkWindowState state = gdk_window_get_state(surface);
    facts.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    facts.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    facts.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  }
  facts.inner = physical(inner, scale);
  facts.outer = physical(outer, scale);
  facts.visible = gtk_widget_get_visible(w.window);
  // A hidden window is never reported as focused, whatever GTK says about it being active.
  facts.focused = facts.visible && gtk_window_is_active(window);
  facts.decorated = gtk_window_get_decorated(window);
  facts.resizable = gtk_window_get_resizable(window);
  // Kept-above comes from the record's keep_above, not from GDK.
  facts.always_on_top = w.keep_above;
  const char* title = gtk_window_get_title(window);
  facts.title = title ? title : "";
  facts.dark_theme = dark_theme(w.window);

  // Without a seat or a pointer the cursor fields keep their defaults.
  if (GdkSeat* seat = gdk_display_get_default_seat(display))
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      facts.cursor_x = x * scale;
      facts.cursor_y = y * scale;
    }

  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  GdkMonitor* current = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  const int count = gdk_display_get_n_monitors(display);
  // When GDK names no primary monitor, the first one stands in; primary and current become indices
  // into facts.monitors as the matching monitor is pushed, and current keeps its default when no
  // surface exists or no monitor matches.
  if (!primary && count > 0) primary = gdk_display_get_monitor(display, 0);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == primary) facts.primary = facts.monitors.size();
    if (monitor == current) facts.current = facts.monitors.size();
    facts.monitors.push_back(monitor_facts(monitor));
  }
  return facts;
}

}  // namespace parlune::fw::gtk
