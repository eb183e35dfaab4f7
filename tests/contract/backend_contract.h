#pragma once
// The requests every backend answers alike, checked through the framework's own
// handles: window requests of each kind, missing windows, unparsable navigation
// targets, taken window labels and tray ids, tray tooltip and icon. The unit tests
// run it on the headless backend, the GTK tests on the real one under Xvfb.

#include <string>
#include <vector>

#include "framework/app.h"

namespace parlune::test {

// Runs every case on `app`, started by run_app with `main` built by its setup, and
// which has no tray icon yet. Returns a line for each case whose outcome differs
// from the contract's: empty when the backend keeps it.
std::vector<std::string> backend_contract_breaches(const fw::App& app);

}  // namespace parlune::test
