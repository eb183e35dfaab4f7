#include "framework/framework_commands.h"

namespace parlune::fw {

bool handle_framework_command(const App&, Invocation&) { return false; }

}  // namespace parlune::fw
