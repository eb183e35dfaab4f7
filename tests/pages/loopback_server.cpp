/*
 * Serves HTTP on the loopback address in the background. The constructor binds and listens, then
 * starts an acceptor thread that polls the listening socket together with a wake pipe. Each
 * accepted connection gets its own thread running serve, which reads one request head, records it
 * under the mutex, asks the handler for the response, writes it and closes. The destructor sets
 * stopping_, writes to the pipe so the acceptor wakes, joins it, and then joins every connection
 * thread.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace parlune::pages_test {
namespace {

// Any status other than these three gets the phrase "Status", so the status line keeps its three
// parts.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

LoopbackServer::LoopbackServer(std::uint16_t port, Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  // Lets a fixed port be bound again while earlier connections on it still linger.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure port_ stays 0 and no acceptor starts, so the destructor only closes descriptors.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd_, 64) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno);
    close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  socklen_t length = sizeof address;
  // With port 0 the kernel chose the port; reading it back makes port() and origin() name the real
  // one.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (pipe2(wake_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2 failed";
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  // The acceptor is the only thread adding to connections_, so once it is joined the swapped list
  // is complete.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::vector<HttpRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A wake byte means the server is stopping; a connection pending at the same moment is left
    // unserved.
    if (fds[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// Reads one request head (browsers may open idle speculative connections, so reads
// give up when the server stops), answers it and closes.
void LoopbackServer::serve(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
    pollfd pfd{fd, POLLIN, 0};
    // The 100 ms timeout lets an idle connection notice stopping_ instead of blocking the
    // destructor's join.
    const int ready = poll(&pfd, 1, 100);
    if (stopping_) break;
    if (ready <= 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t line_end = head.find("\r\n");
  // A head cut short by the peer closing, by stopping, or by the 64 KiB cap is dropped without an
  // answer or a record.
  if (head.find("\r\n\r\n") == std::string::npos || line_end == std::string::npos) {
    close(fd);
    return;
  }
  const std::string line = head.substr(0, line_end);
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  // For example, "GET /login?app=1 HTTP/1.1" gives method "GET" and target "/login?app=1".
  HttpRequest request{line.substr(0, sp1), line.substr(sp1 + 1, sp2 - sp1 - 1)};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  HttpResponse response = handler_(request);
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  // A 204 carries no body, so it gets no length header.
  if (response.status != 204) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  // HEAD gets the same headers, including the body's length, but no body.
  if (request.method != "HEAD") out += response.body;
  for (std::size_t sent = 0; sent < out.size();) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error rather than a SIGPIPE that would
    // end the test process.
    const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // Shutting down the write side first tells the browser the response is complete.
  shutdown(fd, SHUT_WR);
  close(fd);
}

}  // namespace parlune::pages_test
