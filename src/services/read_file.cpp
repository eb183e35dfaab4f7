// read_file_base64: a dropped file, read whole and handed to the page as base64.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/base64.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "platform/memory.h"
#include "services/commands.h"
#include "services/dropped_files.h"
#include "services/read_file.h"

namespace parlune {

namespace {

constexpr std::uint64_t kLargestReadableFile = 314'572'800;  // 300 MiB
constexpr const char kTooLarge[] = "파일이 너무 큽니다 (최대 300MB)";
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

// Why a file of this kind is not read, if it is not: a folder fails as reading it
// would; a pipe, device or socket would block the loop or never end.
std::optional<std::string> refusal_of_kind(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return os_error_text(EISDIR);
  return "일반 파일이 아닙니다";
}

// The whole file as base64, encoded as it is read so the raw bytes are never held
// whole: at the limit that is the difference between 700 and 400 MiB. The buffer is
// reserved once, with room for the page's reply around the text (`reply_room`). The
// file may hold more than its metadata said (it grew, or the system does not know its
// size): no more than `limit` bytes are taken in any case.
Result<Encoded> read_base64(int fd, std::uint64_t expected_size, std::uint64_t limit, std::size_t reply_room) {
  Encoded encoded;
  encoded.base64.reserve(4 * ((expected_size + 2) / 3) + 1 + reply_room);  // +1: the encoder's NUL
  platform::prefer_huge_pages(encoded.base64.data(), encoded.base64.capacity());
  std::string chunk(kChunk, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(chunk.data());
  for (;;) {
    // One byte past the limit at most, to tell a file at the limit from a larger one.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - encoded.size + 1));
    const long long n = read_full(fd, bytes, wanted);
    if (n < 0) return make_error(os_error_text(static_cast<int>(-n)));
    if (encoded.size + static_cast<std::uint64_t>(n) > limit) return make_error(kTooLarge);
    if (n == 0) break;
    base64_encode_append(std::span(bytes, static_cast<std::size_t>(n)), encoded.base64);
    encoded.size += static_cast<std::uint64_t>(n);
    if (static_cast<std::size_t>(n) < wanted) break;
  }
  return encoded;
}

// The last component of the path; the path is already text.
std::string last_component(const std::string& path) {
  const auto slash = path.rfind('/');
  return utf8::decode_lossy(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

CommandResult read_file_base64(std::string path) { return read_file_base64(std::move(path), kLargestReadableFile); }

CommandResult read_file_base64(std::string path, std::uint64_t limit) {
  if (!is_allowed_path(allowed_path_key(path))) return make_error("허용되지 않은 경로입니다");

  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) return make_error(os_error_text(errno));
  if (static_cast<std::uint64_t>(metadata.st_size) > limit) return make_error(kTooLarge);
  if (auto refused = refusal_of_kind(metadata.st_mode)) return make_error(std::move(*refused));

  // Not blocking: the path may name a pipe by now. What was opened is what counts.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return make_error(os_error_text(errno));
  if (::fstat(fd.get(), &metadata) != 0) return make_error(os_error_text(errno));
  if (auto refused = refusal_of_kind(metadata.st_mode)) return make_error(std::move(*refused));

  std::string name = last_component(path);
  const auto expected = std::min(static_cast<std::uint64_t>(metadata.st_size), limit);
  auto encoded = read_base64(fd.get(), expected, limit, file_reply_room(name));
  if (!encoded) return encoded.error();
  return CommandValue{FileReadResult{std::move(encoded->base64), std::move(name), encoded->size}};
}

}  // namespace parlune
