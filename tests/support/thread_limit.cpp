#include "support/thread_limit.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace parlune::test {

bool forbid_new_threads() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("VmSize:")) continue;
    // Room for small allocations, far less than one thread stack.
    const rlim_t cap = std::stoull(line.substr(7)) * 1024 + 2 * 1024 * 1024;
    const rlimit limit{cap, cap};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
  }
  return false;
}

int thread_count() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

}  // namespace parlune::test
