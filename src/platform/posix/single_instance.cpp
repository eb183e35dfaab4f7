// The named mutex is an exclusive lock on a file; the named event is a datagram socket
// beside it. Both live in the user's private folder for named objects.
#include "platform/single_instance.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "platform/posix/named_objects.h"
#include "base/os_error.h"

namespace parlune::platform {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;

class FlockMutex final : public NamedMutex {
 public:
  explicit FlockMutex(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;  // the lock lives as long as this descriptor
};

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) {
    return make_error("the path " + text + " is too long for a socket");
  }
  ::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

class SocketEvent final : public NamedEvent {
 public:
  SocketEvent(UniqueFd lock, UniqueFd socket, fs::path path)
      : lock_(std::move(lock)), socket_(std::move(socket)), path_(std::move(path)) {}

  ~SocketEvent() override {
    // Removed while the lock is still held, so no newer listener's socket goes with it.
    ::unlink(path_.c_str());
    socket_.reset();
  }

  Status wait() override {
    char byte;
    while (::recv(socket_.get(), &byte, 1, 0) < 0) {
      if (errno != EINTR) return make_error(os_error_text(errno));
    }
    // Whatever else is queued by now belongs to this same wake-up.
    while (::recv(socket_.get(), &byte, 1, MSG_DONTWAIT) >= 0 || errno == EINTR) {
    }
    return {};
  }

 private:
  UniqueFd lock_;
  UniqueFd socket_;
  fs::path path_;
};

std::string file_name(std::string_view name, const char* suffix) { return std::string(name) + suffix; }

}  // namespace

MutexOutcome create_named_mutex(std::string_view name) {
  MutexOutcome outcome;
  if (!posix::check_object_name(name)) return outcome;
  auto dir = posix::named_object_dir(true);
  if (!dir) return outcome;
  auto fd = posix::open_lock_file(*dir / file_name(name, ".lock"));
  if (!fd) return outcome;
  switch (posix::try_lock(*fd)) {
    case posix::LockOutcome::taken:
      outcome.handle = std::make_unique<FlockMutex>(std::move(*fd));
      break;
    case posix::LockOutcome::held_elsewhere:
      outcome.already_exists = true;
      break;
    case posix::LockOutcome::failed:
      break;
  }
  return outcome;
}

Result<std::unique_ptr<NamedEvent>> create_named_event(std::string_view name) {
  if (auto valid = posix::check_object_name(name); !valid) return valid.error();
  auto dir = posix::named_object_dir(true);
  if (!dir) return dir.error();
  // The event's own lock makes this process its only listener; only then may a socket
  // file left by a listener that died be removed.
  auto lock = posix::open_lock_file(*dir / file_name(name, ".lock"));
  if (!lock) return lock.error();
  switch (posix::try_lock(*lock)) {
    case posix::LockOutcome::taken:
      break;
    case posix::LockOutcome::held_elsewhere:
      return make_error("the event " + std::string(name) + " already has a listener");
    case posix::LockOutcome::failed:
      return make_error(os_error_text(errno));
  }
  fs::path path = *dir / file_name(name, ".sock");
  auto address = socket_address(path);
  if (!address) return address.error();
  UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return make_error(os_error_text(errno));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return make_error(os_error_text(errno));
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return make_error(os_error_text(errno));
  }
  return std::unique_ptr<NamedEvent>(std::make_unique<SocketEvent>(std::move(*lock), std::move(socket), path));
}

bool signal_named_event(std::string_view name) {
  if (!posix::check_object_name(name)) return false;
  auto dir = posix::named_object_dir(false);
  if (!dir) return false;
  auto address = socket_address(*dir / file_name(name, ".sock"));
  if (!address) return false;
  UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return false;
  const char byte = 1;
  ssize_t sent;
  do {
    sent = ::sendto(socket.get(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (sent < 0 && errno == EINTR);
  // A full queue means the listener has wake-ups pending already; this one merges into them.
  return sent == 1 || (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

}  // namespace parlune::platform
