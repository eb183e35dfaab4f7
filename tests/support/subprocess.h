#pragma once
// Runs a program to its end for tests, with extra environment variables, and
// collects its exit code and output.

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace parlune::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not end normally
  int signal = 0;
  std::string out;
  std::string err;
};

// `env` adds to (or replaces in) the current environment. The child is killed after `limit`.
ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace parlune::test
