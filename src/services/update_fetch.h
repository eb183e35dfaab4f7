#pragma once
// One address fetched into a file by curl, bounded in time and size, following only the
// redirects that stay on the service's origin.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/process_runner.h"
#include "services/update.h"

namespace parlune {

using UpdateClock = std::chrono::steady_clock;

struct FetchEnd {
  enum class Kind {
    fetched,       // curl ended with 0 on an answer that is not a redirect
    cannot_start,  // curl could not be started; `detail` says why
    failed,        // curl ended with another code, or too many redirects
    too_big,       // the body passed the size bound; the file may hold part of it
    out_of_time,   // the deadline passed
    left_origin,   // a redirect pointed off the service's origin
  };
  Kind kind = Kind::failed;
  std::string detail;
  std::string address;  // the last address asked for
};

// Fetches `address` into `bounds.path_text` with curl; `bounds.seconds` is ignored, the
// time left before `deadline` bounds each run. `done` is called exactly once.
void fetch_on_origin(platform::ProcessRunner& runner, std::string address, std::string origin, FetchBounds bounds,
                     UpdateClock::time_point deadline, std::function<void(FetchEnd)> done);

// The version document of `origin`, fetched into `dir` and read, the file removed: its
// text, or the error text of the command.
void fetch_version_document(platform::ProcessRunner& runner, const std::string& origin,
                            const std::filesystem::path& dir, std::function<void(Result<std::string>)> done);

// The refusal of an update address outside the release prefix, or of a redirect off the
// service's origin.
Error refused_address();

// The whole seconds left before `deadline`, at least 1.
int seconds_left(UpdateClock::time_point deadline);

// Whether a child's exit code says it stopped at the size bound: curl's own refusal of
// a stated length, or the signal prlimit's bound sends.
bool stopped_at_size_bound(std::uint32_t exit_code);

}  // namespace parlune
