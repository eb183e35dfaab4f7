/*
 * Starts a detached thread for a body; the process ends when none can be made.
 */
#include "shell/thread_start.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

namespace parlune {

void start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    const std::string line = std::string("failed to spawn thread: ") + error.what() + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // _Exit ends at once with 101, running neither atexit handlers nor static destructors.
    std::_Exit(101);
  }
}

}  // namespace parlune
