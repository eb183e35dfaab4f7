#pragma once
// The desktop backend: GTK 3 windows, each with one WebKitGTK web view, and a GTK tray icon.

#include <memory>

#include "framework/backend.h"

namespace parlune::fw {

// A backend whose run() needs a display; it fails with an error when none can be opened.
std::unique_ptr<Backend> make_gtk_backend();

}  // namespace parlune::fw
