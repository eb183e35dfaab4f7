#pragma once
// What a web process asks the program before it sends a document request of a page's
// top frame, and the answer it waits for. Both ends run on this machine, in the same
// byte order, over a local stream socket.

#include <cstdint>

namespace parlune::fw::gtk::request_check {

// Followed by `length` bytes: the request's address.
struct Question {
  std::uint32_t serial;
  std::uint32_t length;
  std::uint64_t page;  // the page's id, as the web view gives it too
};

struct Answer {
  std::uint32_t serial;
  std::uint32_t allowed;  // 1: send it; 0: it is not sent
};

// An address longer than this is refused without being read.
inline constexpr std::uint32_t kMaxAddress = 2 * 1024 * 1024;

}  // namespace parlune::fw::gtk::request_check
