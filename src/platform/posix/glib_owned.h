#pragma once
// Owners for GLib objects that outlive one scope (members, hand-overs between callbacks);
// within one scope g_autoptr and g_autofree do the same.

#include <glib-object.h>

#include <memory>

namespace parlune::platform::posix {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A source attached to a context: letting go of it also takes it off the context.
struct GSourceDetach {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using AttachedSource = std::unique_ptr<GSource, GSourceDetach>;

}  // namespace parlune::platform::posix
