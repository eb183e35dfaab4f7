/*
 * Fills a 64-bit value from getrandom, looping because a call may deliver fewer bytes than asked
 * or be interrupted. EINTR retries, and any other failure becomes an error text.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>

#include "base/os_error.h"

namespace parlune {

Result<std::uint64_t> random_u64() {
  std::uint64_t value = 0;
  auto* at = reinterpret_cast<unsigned char*>(&value);
  std::size_t left = sizeof value;
  while (left > 0) {
    const ssize_t got = getrandom(at, left, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error("system random source unavailable: " + os_error_text(errno));
    }
    at += got;
    left -= static_cast<std::size_t>(got);
  }
  return value;
}

}  // namespace parlune
