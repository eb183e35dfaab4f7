/*
 * Blocks the caller until the runner reports the child's end, then returns its output or none.
 */
#include <future>
#include <memory>

#include "platform/program_search.h"

namespace parlune::platform {

std::optional<ChildOutput> run_to_end(ProcessRunner& runner, ChildCommand command) {
  auto answer = std::make_shared<std::promise<ChildResult>>();
  auto answered = answer->get_future();
  // The shared promise outlives this frame if the callback is copied.
  runner.run(std::move(command), ChildLimits{}, [answer](ChildResult result) { answer->set_value(std::move(result)); });
  // Waits here; the callback runs on another thread.
  ChildResult result = answered.get();
  if (auto* output = std::get_if<ChildOutput>(&result)) return std::move(*output);
  return std::nullopt;
}

}  // namespace parlune::platform
