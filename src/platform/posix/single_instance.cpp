// The named mutex is an exclusive lock on a file; the named event is a datagram socket
// beside it. Both live in the user's private folder for named objects.
#include "platform/single_instance.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/os_error.h"
#include "platform/posix/named_objects.h"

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
  if (auto valid = posix::check_object_name(name); !valid) {
    outcome.error = valid.error_text();
    return outcome;
  }
  // A folder that cannot hold a lock of ours says nothing about another instance: the
  // next one is tried, and only a lock held elsewhere means one runs.
  std::string reasons;
  for (const posix::NamedObjectDir& dir : posix::named_object_dirs()) {
    const fs::path path = dir.path / file_name(name, ".lock");
    Status tried = posix::check_named_object_dir(dir, true);
    if (tried) {
      auto fd = posix::open_lock_file(path);
      if (fd) {
        switch (posix::try_lock(*fd)) {
          case posix::LockOutcome::taken: outcome.handle = std::make_unique<FlockMutex>(std::move(*fd)); return outcome;
          case posix::LockOutcome::held_elsewhere: outcome.already_exists = true; return outcome;
          case posix::LockOutcome::failed: tried = make_error(path.string() + ": " + os_error_text(errno)); break;
        }
      } else {
        tried = fd.error();
      }
    }
    reasons += (reasons.empty() ? "" : "; ") + tried.error_text();
  }
  outcome.error = "no private lock " + std::string(name) + " could be taken: " + reasons;
  return outcome;
}

namespace {

// The event in one folder: its own lock makes this process its only listener; only
// then may a socket file left by a listener that died be removed.
Result<std::unique_ptr<NamedEvent>> listen_in(const posix::NamedObjectDir& dir, std::string_view name,
                                              bool& has_listener) {
  if (auto usable = posix::check_named_object_dir(dir, true); !usable) return usable.error();
  auto lock = posix::open_lock_file(dir.path / file_name(name, ".lock"));
  if (!lock) return lock.error();
  switch (posix::try_lock(*lock)) {
    case posix::LockOutcome::taken: break;
    case posix::LockOutcome::held_elsewhere:
      has_listener = true;
      return make_error("the event " + std::string(name) + " already has a listener");
    case posix::LockOutcome::failed: return make_error(os_error_text(errno));
  }
  fs::path path = dir.path / file_name(name, ".sock");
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

bool signal_in(const posix::NamedObjectDir& dir, std::string_view name) {
  if (!posix::check_named_object_dir(dir, false)) return false;
  auto address = socket_address(dir.path / file_name(name, ".sock"));
  if (!address) return false;
  UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return false;
  const char byte = 1;
  ssize_t sent;
  do {
    sent = ::sendto(socket.get(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&*address),
                    sizeof *address);
  } while (sent < 0 && errno == EINTR);
  // A full queue means the listener has wake-ups pending already; this one merges into them.
  return sent == 1 || (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

}  // namespace

// The event goes to the first folder that can hold it, as the mutex does.
Result<std::unique_ptr<NamedEvent>> create_named_event(std::string_view name) {
  if (auto valid = posix::check_object_name(name); !valid) return valid.error();
  std::optional<Error> first_error;
  for (const posix::NamedObjectDir& dir : posix::named_object_dirs()) {
    bool has_listener = false;
    auto event = listen_in(dir, name, has_listener);
    if (event || has_listener) return event;
    if (!first_error) first_error = event.error();
  }
  return *first_error;
}

bool signal_named_event(std::string_view name) {
  if (!posix::check_object_name(name)) return false;
  for (const posix::NamedObjectDir& dir : posix::named_object_dirs())
    if (signal_in(dir, name)) return true;
  return false;
}

}  // namespace parlune::platform
