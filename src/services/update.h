#pragma once
// Self-update: the greeting after the program has restarted into a new version.

#include "framework/app.h"

namespace parlune {

// Body of the one-shot thread that setup starts when the program was started with
// "--updated": greets the user in the main window.
void show_update_complete(const fw::App& app);

}  // namespace parlune
