#pragma once
// The greeting of a program that an update has just restarted.

#include "framework/app.h"

namespace parlune {

// Body of the greeting thread that setup starts after an update: waits 1 s, brings
// `main` forward and calls the page's showUpdateCompleteDialog when it has one.
void show_update_complete(const fw::App& app);

}  // namespace parlune
