// Another process for the single-instance tests:
//   instance_probe mutex NAME   exit 0: took the mutex, 1: another process holds it, 2: error
//   instance_probe signal NAME  exit 0: signalled the event, 1: there was none
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/single_instance.h"

int main() {
  const std::vector<std::string> args = parlune::platform::process_arguments();
  if (args.size() != 3) return 3;
  if (args[1] == "mutex") {
    auto outcome = parlune::platform::create_named_mutex(args[2]);
    if (outcome.handle) return 0;
    return outcome.already_exists ? 1 : 2;
  }
  if (args[1] == "signal") return parlune::platform::signal_named_event(args[2]) ? 0 : 1;
  return 3;
}
