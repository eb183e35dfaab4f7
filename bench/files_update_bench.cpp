// Reading a dropped file as base64 and checking an update's SHA-256, side by side with
// GNU base64 and sha256sum on the same file: time (best of three), throughput, and the
// peak resident memory of the process that does the work.
//
// Our read is measured up to the page's JSON reply, which the bridge hands on; GNU
// base64 is measured writing to /dev/null (its output never held), to a file, and into
// a pipe that a reader holds whole in memory, which is what our reply amounts to. The
// reply made as a copy of the base64 text, as it was before, runs beside it.
//
// Usage: files_update_bench [--mib N] [folder]
//   N: the file's size in MiB (default 32; the read's limit is 300). The file is
//   written into `folder` (default: the temporary folder) and removed at the end.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lib/command_reply.h"
#include "services/commands.h"
#include "services/dropped_files.h"
#include "services/update.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

struct Figures {
  double seconds = 0;
  long peak_kib = 0;  // of the process that did the work
};

// Runs `work` in a child process of its own (so its peak memory is its own and that of
// the children it waited for), three times; the best time and the largest peak.
Figures measure(const std::function<bool()>& work) {
  Figures best{1e9, 0};
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "a run failed\n");
      std::exit(1);
    }
    best.seconds = std::min(best.seconds, seconds);
    best.peak_kib = std::max(best.peak_kib, usage.ru_maxrss);
  }
  return best;
}

// Runs a program with its standard output on `out_fd` (or the file `out_path`).
pid_t spawn(std::vector<std::string> argv, int out_fd, const char* out_path) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_path) posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  else posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool exited_zero(pid_t pid) {
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_to(std::vector<std::string> argv, const char* out_path) { return exited_zero(spawn(argv, -1, out_path)); }

// The program's output read whole into memory, as a page's reply is held.
bool run_held(std::vector<std::string> argv, std::size_t expected) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return false;
  const pid_t pid = spawn(argv, pipe_fds[1], nullptr);
  ::close(pipe_fds[1]);
  std::string held;
  held.reserve(expected);
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    held.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  return exited_zero(pid) && held.size() == expected;
}

// The reply as it was made before: a second buffer that the base64 text is copied into
// while the read's result is still held.
std::string reply_as_copy(const parlune::FileReadResult& file) {
  std::string reply;
  reply.reserve(file.base64.size() + file.name.size() + 32);
  reply.append("[\"").append(file.base64).append("\",\"").append(file.name).append("\",");
  return reply.append(std::to_string(file.size)).append("]");
}

void row(const char* name, const Figures& f, std::size_t size) {
  std::printf("%-46s %8.3f s %9.1f MiB/s %9.1f MiB peak (%.2f x the file)\n", name, f.seconds, size / kMiB / f.seconds,
              f.peak_kib / 1024.0, f.peak_kib * 1024.0 / size);
}

int usage() {
  std::fprintf(stderr, "usage: files_update_bench [--mib N] [folder]   (N: 1..300, default 32)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 32;
  fs::path folder = fs::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc) {
      mib = std::strtoul(argv[++i], nullptr, 10);
      if (mib < 1 || mib > 300) return usage();
    } else if (argv[i][0] == '-') {
      return usage();
    } else {
      folder = argv[i];
    }
  }
  const std::size_t file_size = mib << 20;
  const fs::path file = folder / "files_update_bench.bin";
  const std::string out_file = (folder / "files_update_bench.b64").string();
  {
    std::vector<std::uint32_t> block(1 << 18);
    std::mt19937 random(42);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 1;
    for (std::size_t written = 0; written < file_size; written += block.size() * 4) {
      for (auto& word : block) word = random();
      std::fwrite(block.data(), 4, block.size(), out);
    }
    std::fclose(out);
  }
  parlune::allow_dropped_paths({file.string()});
  const std::size_t encoded = 4 * ((file_size + 2) / 3);

  std::printf("file: %zu bytes (%zu MiB)\n\n", file_size, mib);
  const Figures ours = measure([&] {
    auto result = parlune::read_file_base64(file.string());
    if (!result) return false;
    const std::string reply = parlune::command_value_json(std::move(result).value());
    return reply.size() > encoded;
  });
  const Figures copied = measure([&] {
    auto result = parlune::read_file_base64(file.string());
    if (!result) return false;
    const std::string reply = reply_as_copy(std::get<parlune::FileReadResult>(result.value()));
    return reply.size() > encoded;
  });
  const std::vector<std::string> gnu_args{"base64", "-w", "0", file.string()};
  const Figures gnu_null = measure([&] { return run_to(gnu_args, "/dev/null"); });
  const Figures gnu_file = measure([&] { return run_to(gnu_args, out_file.c_str()); });
  const Figures gnu_held = measure([&] { return run_held(gnu_args, encoded); });
  row("read_file_base64 + reply in its buffer", ours, file_size);
  row("read_file_base64 + reply as a copy (before)", copied, file_size);
  row("GNU base64 -w 0 > /dev/null", gnu_null, file_size);
  row("GNU base64 -w 0 > file", gnu_file, file_size);
  row("GNU base64 -w 0 | reader holding it", gnu_held, file_size);
  std::printf(
      "throughput ratio %.2f against the held output (goal >= 0.7); %.2f against a file; %.2f against "
      "/dev/null\npeak memory %.2f x the file (goal <= 3); as a copy it was %.2f x\n\n",
      gnu_held.seconds / ours.seconds, gnu_file.seconds / ours.seconds, gnu_null.seconds / ours.seconds,
      ours.peak_kib * 1024.0 / file_size, copied.peak_kib * 1024.0 / file_size);

  const Figures digest = measure([&] { return parlune::file_sha256_hex(file).ok(); });
  const Figures sum = measure([&] { return run_to({"sha256sum", file.string()}, "/dev/null"); });
  row("update SHA-256 check", digest, file_size);
  row("sha256sum", sum, file_size);
  std::printf("throughput ratio %.2f (goal >= 0.9)\n", sum.seconds / digest.seconds);

  fs::remove(file);
  fs::remove(out_file);
  return 0;
}
