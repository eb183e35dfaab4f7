#pragma once
// The application context is built on a thread of its own with a large stack, so
// building it never depends on the main thread's stack size.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"
#include "config/context_builder.h"

namespace parlune {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;  // 8,388,608 bytes
inline constexpr const char kContextThreadName[] = "create-context";

// Runs `body` on a new thread with the given name and exactly `stack_size` bytes of
// stack, and joins it. An error when the thread cannot be started.
Status run_on_thread(const char* name, std::size_t stack_size, std::function<void()> body);

// The body of the context build thread: the complete context, or none when the
// builder stopped with its fatal report.
std::optional<AppContext> build_app_context_thread(std::unique_ptr<const EmbeddedPages> pages, const FixedData& data);

// Runs `build`, turning any exception it throws into the thread's one-line fatal
// report: the context, or none after the report.
std::optional<AppContext> guarded_context_build(const std::function<AppContext()>& build);

// Runs `build` on the context build thread and joins it at once. Ends the process with
// exit code 101 when the thread cannot be started or the build fails in any way.
AppContext context_or_exit(const std::function<AppContext()>& build);

// Starts the context build thread and joins it at once. Ends the process with
// exit code 101 when the thread cannot be started or the builder fails.
AppContext build_context_or_exit(std::unique_ptr<const EmbeddedPages> pages, const FixedData& data);

}  // namespace parlune
