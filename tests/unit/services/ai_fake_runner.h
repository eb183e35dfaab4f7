/*
 * Results queued with then() are handed out first in, first out. run records the call and takes
 * the front result under the mutex, then calls done synchronously on the caller's thread after the
 * lock is released, so the code under test completes before run returns. With nothing queued the
 * answer is a start failure, and detached starts always fail.
 */
#pragma once
// A process runner that starts nothing: it records each command with its limits and
// answers with the next scripted result.

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/process_runner.h"

namespace parlune::test {

class ScriptedRunner : public platform::ProcessRunner {
 public:
  struct Call {
    platform::ChildCommand command;
    platform::ChildLimits limits;
  };

  void then(platform::ChildResult result) { script_.push_back(std::move(result)); }

  void run(platform::ChildCommand command, platform::ChildLimits limits, platform::ChildDone done) override {
    platform::ChildResult result = platform::ChildFailure{platform::ChildFailureKind::start, "nothing scripted"};
    {
      std::lock_guard lock(mutex_);
      calls.push_back({std::move(command), limits});
      if (!script_.empty()) {
        result = std::move(script_.front());
        script_.pop_front();
      }
    }
    done(std::move(result));
  }
  Status start_detached(platform::ChildCommand) override { return make_error("not here"); }

  std::vector<Call> calls;

 private:
  std::mutex mutex_;
  std::deque<platform::ChildResult> script_;
};

// Shorthand for a finished child: an exit code and its output, with stderr empty unless given.
inline platform::ChildOutput ended(std::uint32_t code, std::string out, std::string err = {}) {
  return platform::ChildOutput{code, std::move(out), std::move(err)};
}

}  // namespace parlune::test
