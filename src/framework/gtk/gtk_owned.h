#pragma once
// Owning pointers for the GLib, GTK and WebKit objects the backend keeps beyond one
// function (members, vectors); locals use g_autoptr and g_autofree.

#include <gtk/gtk.h>

#include <memory>

namespace parlune::fw::gtk {

template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    Release(object);
  }
};

// One reference to a GObject (or whatever `Release` lets go of).
template <class T, auto Release = g_object_unref>
using Owned = std::unique_ptr<T, Releaser<Release>>;

// A widget of our own that no container holds (a menu, say): destroyed, then let go.
inline void destroy_widget(GtkWidget* widget) {
  gtk_widget_destroy(widget);
  g_object_unref(widget);
}
using OwnedWidget = Owned<GtkWidget, destroy_widget>;

// Takes over a reference the caller holds (a new object, or a sunk floating one).
template <class T>
Owned<T> adopt(T* object) {
  return Owned<T>(object);
}

}  // namespace parlune::fw::gtk
