// read_file_base64: a dropped file, read whole and handed to the page as base64.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "base/base64.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "platform/memory.h"
#include "services/commands.h"
#include "services/dropped_files.h"

namespace parlune {

namespace {

constexpr std::uint64_t kLargestReadableFile = 314'572'800;  // 300 MiB
// A multiple of three, so the chunks' encodings join without padding between them;
// small enough that a chunk is still in the cache when it is encoded.
constexpr std::size_t kChunk = 3 * (1u << 16);

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until `buffer` is full or the file ends; the count read, or -errno.
long long read_full(int fd, std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}

struct Encoded {
  std::string base64;
  std::uint64_t size = 0;
};

// The whole file as base64, encoded as it is read so the raw bytes are never held
// whole: at the limit that is the difference between 700 and 400 MiB. The buffer is
// reserved once, with room for the page's reply around the text (`reply_room`).
Result<Encoded> read_base64(const std::string& path, std::uint64_t expected_size, std::size_t reply_room) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(os_error_text(errno));
  Encoded encoded;
  encoded.base64.reserve(4 * ((expected_size + 2) / 3) + 1 + reply_room);  // +1: the encoder's NUL
  platform::prefer_huge_pages(encoded.base64.data(), encoded.base64.capacity());
  std::string chunk(kChunk, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(chunk.data());
  for (;;) {
    const long long n = read_full(fd.get(), bytes, chunk.size());
    if (n < 0) return make_error(os_error_text(static_cast<int>(-n)));
    if (n == 0) break;
    base64_encode_append(std::span(bytes, static_cast<std::size_t>(n)), encoded.base64);
    encoded.size += static_cast<std::uint64_t>(n);
    if (static_cast<std::size_t>(n) < chunk.size()) break;
  }
  return encoded;
}

// The last component of the path; the path is already text.
std::string last_component(const std::string& path) {
  const auto slash = path.rfind('/');
  return utf8::decode_lossy(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

CommandResult read_file_base64(std::string path) {
  std::string key = path;
  std::replace(key.begin(), key.end(), '\\', '/');
  if (!is_allowed_path(key)) return make_error("허용되지 않은 경로입니다");

  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) return make_error(os_error_text(errno));
  if (static_cast<std::uint64_t>(metadata.st_size) > kLargestReadableFile)
    return make_error("파일이 너무 큽니다 (최대 300MB)");

  std::string name = last_component(path);
  auto encoded = read_base64(path, static_cast<std::uint64_t>(metadata.st_size), file_reply_room(name));
  if (!encoded) return encoded.error();
  return CommandValue{FileReadResult{std::move(encoded->base64), std::move(name), encoded->size}};
}

}  // namespace parlune
