#pragma once
// The setup hook: completes the start of the program once the event loop runs.

#include "framework/app.h"

namespace parlune {

Status setup_app(const fw::App& app);

}  // namespace parlune
