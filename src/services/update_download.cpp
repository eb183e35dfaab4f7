// The update run up to a verified file: one run at a time, in a folder of its own; the
// version check, the bounded download, size and digest.

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/os_error.h"
#include "base/sha256.h"
#include "framework/task_pool.h"
#include "services/update.h"
#include "services/update_fetch.h"

namespace parlune {

namespace {

namespace fs = std::filesystem;
using platform::ChildFailure;
using platform::ChildFailureKind;
using platform::ChildOutput;
using platform::ChildResult;

constexpr const char kUpdateFileName[] = "Parlune_update.exe";
constexpr std::uint64_t kSmallestUpdate = 1'000'000;

struct Run {
  UpdateSettings settings;
  Completion done;
  fs::path dir;
  UpdateTarget target;
  fs::path path;
  UpdateClock::time_point deadline;
};

// Ends a run that leaves the program running: nothing of its folder stays, and the
// next call may start.
void fail(const std::shared_ptr<Run>& run, Error error) {
  std::error_code ignored;
  fs::remove_all(run->dir, ignored);
  run->settings.running->store(false);
  run->done(std::move(error));
}

Error size_error(std::uint64_t size, std::string_view after = {}) {
  return make_error("다운로드 파일 크기 이상: " + std::to_string(size) + "bytes" + std::string(after));
}

Error too_big(const Run& run) { return size_error(run.settings.largest_update, " 초과"); }

Error out_of_time(const Run& run) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run.settings.download_limit).count();
  return make_error("다운로드 시간 초과 (" + std::to_string(seconds) + "초)");
}

Error both_failed() { return make_error("다운로드 실패 (curl/PowerShell)"); }

// The size and integrity tests; only a digest that differs is a fault of the file
// itself, and either way the run's folder goes.
Status check_update_file(const Run& run) {
  struct stat metadata {};
  const std::uint64_t size =
      ::stat(run.path.c_str(), &metadata) == 0 ? static_cast<std::uint64_t>(metadata.st_size) : 0;
  if (size < kSmallestUpdate) return size_error(size);
  if (size > run.settings.largest_update) return too_big(run);
  auto digest = file_sha256_hex(run.path);
  if (!digest) return digest.error();
  if (*digest != run.target.digest) return make_error("업데이트 파일 무결성 검증 실패");
  return {};
}

// Hashing a large file takes a while: it runs on a task of its own, not on the
// thread that reports the children.
void verify_and_replace(const std::shared_ptr<Run>& run) {
  auto queued = fw::spawn_task([run] {
    if (auto checked = check_update_file(*run); !checked) return fail(run, checked.error());
    auto replaced = run->settings.replace_and_restart(run->path);
    if (!replaced) return fail(run, replaced.error());
    // The program is ending with the script in charge of the folder: no run may start.
    run->done(std::move(replaced));
  });
  if (!queued) fail(run, queued.error());
}

FetchBounds download_bounds(const Run& run) { return {run.path.string(), run.settings.largest_update, 0}; }

// wget on the address curl last asked for, in the time that is left.
void fall_back(const std::shared_ptr<Run>& run, const std::string& address) {
  const auto left = run->deadline - UpdateClock::now();
  if (left <= UpdateClock::duration::zero()) return fail(run, out_of_time(*run));
  auto wget = program_on_path("wget");
  if (!wget) return fail(run, both_failed());
  platform::ChildLimits limits{.limit = std::chrono::duration_cast<std::chrono::milliseconds>(left)};
  run->settings.processes->run(
      fallback_download_command(*wget, address, download_bounds(*run)), limits, [run](ChildResult result) {
        if (const auto* failed = std::get_if<ChildFailure>(&result))
          return fail(run, failed->kind == ChildFailureKind::timeout ? out_of_time(*run) : both_failed());
        const auto exit_code = std::get<ChildOutput>(result).exit_code;
        if (stopped_at_size_bound(exit_code)) return fail(run, too_big(*run));
        if (exit_code != 0) return fail(run, both_failed());
        verify_and_replace(run);
      });
}

void download(const std::shared_ptr<Run>& run) {
  run->deadline = UpdateClock::now() + run->settings.download_limit;
  fetch_on_origin(*run->settings.processes, run->target.address, run->settings.service_origin, download_bounds(*run),
                  run->deadline, [run](FetchEnd end) {
                    switch (end.kind) {
                      case FetchEnd::Kind::fetched: return verify_and_replace(run);
                      case FetchEnd::Kind::too_big: return fail(run, too_big(*run));
                      case FetchEnd::Kind::out_of_time: return fail(run, out_of_time(*run));
                      case FetchEnd::Kind::left_origin: return fail(run, refused_address());
                      case FetchEnd::Kind::cannot_start:
                      case FetchEnd::Kind::failed: return fall_back(run, end.address);
                    }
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

Result<fs::path> fresh_update_dir(const fs::path& temp_dir) {
  // mkdtemp makes the folder itself, mode 0700, under a name nobody could guess, and
  // tries other names while one is taken.
  std::string pattern = (temp_dir / "parlune-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return make_error("업데이트 폴더를 쓸 수 없습니다: " + temp_dir.string() + ": " + os_error_text(errno));
  return fs::path(pattern);
}

void run_update(UpdateSettings settings, Completion done) {
  if (settings.running->exchange(true)) return done(make_error("업데이트가 이미 진행 중입니다"));
  auto run = std::make_shared<Run>(Run{std::move(settings), std::move(done), {}, {}, {}, {}});
  auto dir = run->settings.update_dir();
  if (!dir) {
    run->settings.running->store(false);
    return run->done(dir.error());
  }
  run->dir = *dir;
  const std::string origin = run->settings.service_origin;
  fetch_version_document(*run->settings.processes, origin, run->dir, [run, origin](Result<std::string> text) {
    if (!text) return fail(run, text.error());
    auto target = read_version_document(*text, origin + "/releases/");
    if (!target) return fail(run, target.error());
    run->target = std::move(*target);
    run->path = run->dir / kUpdateFileName;
    download(run);
  });
}

}  // namespace parlune
