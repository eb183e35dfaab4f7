// Reading a dropped file as base64 and checking an update's SHA-256, side by side with
// GNU base64 and sha256sum on the same 300 MiB file: time (best of three), throughput,
// and the peak resident memory of the read including the page's JSON reply.
//
// Usage: files_update_bench [folder]   (a 300 MiB file is written there, then removed)

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

constexpr std::size_t kFileSize = 314'572'800;
constexpr double kMiB = 1024.0 * 1024.0;

struct Figures {
  double seconds = 0;
  long peak_kib = 0;  // of the process that did the work
};

// Runs `work` in a child process of its own (so its peak memory is its own), three
// times; the best time and the largest peak.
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

// A program run with its standard output on the null device.
bool run_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void row(const char* name, const Figures& f) {
  std::printf("%-44s %8.3f s %9.1f MiB/s %9.1f MiB peak\n", name, f.seconds, kFileSize / kMiB / f.seconds,
              f.peak_kib / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path file = folder / "files_update_bench.bin";
  {
    std::vector<std::uint32_t> block(1 << 18);
    std::mt19937 random(42);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 1;
    for (std::size_t written = 0; written < kFileSize; written += block.size() * 4) {
      for (auto& word : block) word = random();
      std::fwrite(block.data(), 4, block.size(), out);
    }
    std::fclose(out);
  }
  parlune::allow_dropped_paths({file.string()});

  std::printf("file: %zu bytes (%.0f MiB)\n\n", kFileSize, kFileSize / kMiB);
  const Figures ours = measure([&] {
    auto result = parlune::read_file_base64(file.string());
    if (!result) return false;
    const std::string reply = parlune::command_value_json(result.value());
    return reply.size() > kFileSize;
  });
  const Figures gnu = measure([&] { return run_program({"base64", "-w", "0", file.string()}); });
  row("read_file_base64 + JSON reply", ours);
  row("GNU base64 -w 0 > /dev/null", gnu);
  std::printf("throughput ratio %.2f (goal >= 0.7); peak memory %.2f x the file (goal <= 3)\n\n",
              gnu.seconds / ours.seconds, ours.peak_kib * 1024.0 / kFileSize);

  const Figures digest = measure([&] { return parlune::file_sha256_hex(file).ok(); });
  const Figures sum = measure([&] { return run_program({"sha256sum", file.string()}); });
  row("update SHA-256 check", digest);
  row("sha256sum", sum);
  std::printf("throughput ratio %.2f (goal >= 0.9)\n", sum.seconds / digest.seconds);

  fs::remove(file);
  return 0;
}
