#pragma once
// Fatal start-up failures: one line on standard error, exit code 101.

#include <string>
#include <string_view>

namespace parlune {

inline constexpr int kFatalExitCode = 101;

[[noreturn]] void fatal_exit(std::string_view message);

}  // namespace parlune
