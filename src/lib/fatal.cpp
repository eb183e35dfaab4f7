/*
 * Writes the message as one stderr line, flushes it, then calls _Exit(101), which skips
 * destructors and atexit handlers.
 */
#include "lib/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace parlune {

void fatal_exit(std::string_view message) {
  std::string line = std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(kFatalExitCode);
}

}  // namespace parlune
