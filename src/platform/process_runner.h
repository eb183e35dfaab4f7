#pragma once
// Child processes, started from an argument vector (never through a shell), with
// standard input from the null device and both output pipes read while they run.
// Waiting costs no thread: the runner drives every child from the async runtime and
// calls back once the child has ended, was ended at its limit, or could not start.
// Each child leads a process group of its own, so ending it ends everything it started.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace parlune::platform {

// What a child that has ended gives back. The bytes are raw.
struct ChildOutput {
  std::uint32_t exit_code = 0;
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// A prepared command; nothing is started yet.
struct ChildCommand {
  std::string program;            // a path, or a bare name looked up on the search path
  std::vector<std::string> args;  // each reaches the child as one argument, unchanged
  bool operator==(const ChildCommand&) const = default;
};

struct ChildLimits {
  // Ended when still running once this much time has passed; none waits without a limit.
  std::optional<std::chrono::milliseconds> limit;
  // How often the runner asks whether the child has ended.
  std::chrono::milliseconds poll{150};
  // Once the child itself has ended, how long what it started may keep its pipes open.
  // Past that (or past `limit`, whichever comes first) its process group is ended and
  // the child's exit code is given with what was read.
  std::chrono::milliseconds drain{2000};
  // Bytes kept of each stream; none keeps everything.
  std::optional<std::size_t> max_output{};
};

// Why a child gave no output.
enum class ChildFailureKind {
  start,    // it could not be started; `detail` is the system's display text
  status,   // asking whether it had ended failed
  timeout,  // still running at the limit; it has been ended and its output dropped
  output,   // wrote more than `max_output` to one stream; it has been ended and its output dropped
};

struct ChildFailure {
  ChildFailureKind kind = ChildFailureKind::start;
  std::string detail;
};

using ChildResult = std::variant<ChildOutput, ChildFailure>;
// Called exactly once, on the async runtime's thread (or at once when the start fails).
using ChildDone = std::function<void(ChildResult)>;

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts the child and returns at once; `done` reports how it went.
  virtual void run(ChildCommand command, ChildLimits limits, ChildDone done) = 0;
  // Starts a child that outlives this process: its own session, stdio on the null
  // device, never waited for. An error when it cannot be started.
  virtual Status start_detached(ChildCommand command) = 0;
};

std::shared_ptr<ProcessRunner> make_system_process_runner();

}  // namespace parlune::platform
