// The update run up to a verified file: version check, download, size and digest.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/os_error.h"
#include "base/sha256.h"
#include "framework/task_pool.h"
#include "services/update.h"

namespace parlune {

namespace {

namespace fs = std::filesystem;
using platform::ChildOutput;
using platform::ChildResult;

constexpr const char kUpdateFileName[] = "Parlune_update.exe";
constexpr std::uint64_t kSmallestUpdate = 1'000'000;

bool exited_zero(const ChildResult& result) {
  const auto* output = std::get_if<ChildOutput>(&result);
  return output && output->exit_code == 0;
}

// The size and integrity tests. Only a digest that differs deletes the file.
Status check_update_file(const fs::path& path, const std::string& expected_digest) {
  struct stat metadata {};
  const std::uint64_t size = ::stat(path.c_str(), &metadata) == 0 ? static_cast<std::uint64_t>(metadata.st_size) : 0;
  if (size < kSmallestUpdate) return make_error("다운로드 파일 크기 이상: " + std::to_string(size) + "bytes");
  auto digest = file_sha256_hex(path);
  if (!digest) return digest.error();
  if (*digest != expected_digest) {
    ::unlink(path.c_str());
    return make_error("업데이트 파일 무결성 검증 실패");
  }
  return {};
}

struct Run {
  UpdateSettings settings;
  Completion done;
  UpdateTarget target;
  fs::path path;
};

// Hashing a large file takes a while: it runs on a task of its own, not on the
// thread that reports the children.
void verify_and_replace(const std::shared_ptr<Run>& run) {
  auto queued = fw::spawn_task([run] {
    if (auto checked = check_update_file(run->path, run->target.digest); !checked) return run->done(checked.error());
    run->done(run->settings.replace_and_restart(run->path));
  });
  if (!queued) run->done(queued.error());
}

void download(const std::shared_ptr<Run>& run) {
  auto& runner = *run->settings.processes;
  const std::string path_text = run->path.string();
  runner.run(curl_download_command(path_text, run->target.address), {}, [run, path_text](ChildResult curl) {
    if (exited_zero(curl)) return verify_and_replace(run);
    run->settings.processes->run(fallback_download_command(path_text, run->target.address), {},
                                 [run](ChildResult fallback) {
                                   if (!exited_zero(fallback))
                                     return run->done(make_error("다운로드 실패 (curl/PowerShell)"));
                                   verify_and_replace(run);
                                 });
  });
}

}  // namespace

Result<std::string> file_sha256_hex(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  Sha256Hasher hasher;
  std::vector<std::uint8_t> buffer(1u << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return make_error(os_error_text(error));
    }
    if (n == 0) break;
    hasher.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return to_hex(hasher.finish());
}

Result<fs::path> private_update_dir(const fs::path& temp_dir) {
  const uid_t user = ::geteuid();
  const fs::path dir = temp_dir / ("parlune-update-" + std::to_string(user));
  const auto refused = [&](const std::string& why) {
    return make_error("업데이트 폴더를 쓸 수 없습니다: " + dir.string() + ": " + why);
  };
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return refused(os_error_text(errno));
  // Another user may have made it first, or put a link there: use it only when it is
  // a real folder of this user's that nobody else can write to.
  struct stat metadata {};
  if (::lstat(dir.c_str(), &metadata) != 0) return refused(os_error_text(errno));
  if (!S_ISDIR(metadata.st_mode)) return refused("not a folder");
  if (metadata.st_uid != user) return refused("owned by another user");
  if ((metadata.st_mode & 0077) != 0) return refused("open to other users");
  return dir;
}

void run_update(UpdateSettings settings, Completion done) {
  auto run = std::make_shared<Run>(Run{std::move(settings), std::move(done), {}, {}});
  const std::string origin = run->settings.service_origin;
  fetch_text(*run->settings.processes, origin + "/api/app-version", [run, origin](Result<std::string> text) {
    if (!text) return run->done(text.error());
    auto target = read_version_document(*text, origin + "/releases/");
    if (!target) return run->done(target.error());
    auto dir = run->settings.update_dir();
    if (!dir) return run->done(dir.error());
    run->target = std::move(*target);
    run->path = *dir / kUpdateFileName;
    download(run);
  });
}

}  // namespace parlune
