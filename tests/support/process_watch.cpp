/*
 * Reads /proc to list processes with their state, parent and group, and uses that list to find the
 * live members of a process group and wait for them to end. stat_line feeds list_processes, which
 * feeds live_group_members, which group_ends polls every 20 ms. open_descriptor_count counts this
 * process's own entries in /proc/self/fd.
 */
#include "support/process_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace parlune::test {

namespace fs = std::filesystem;

namespace {

// The stat line of a process, or nothing once it has gone: any process may end between
// the listing of /proc and this read.
std::string stat_line(const fs::path& process) {
  const int fd = ::open((process / "stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char line[1024];
  // A single read of up to 1024 bytes covers the command and the fields after it that are parsed.
  const ssize_t got = ::read(fd, line, sizeof line);
  ::close(fd);
  return got > 0 ? std::string(line, static_cast<std::size_t>(got)) : std::string();
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = stat_line(entry.path());
    // The command sits in parentheses and may itself contain ')' or spaces, so the last ')' marks
    // its end: "12 (a) b) S 1 12" gives state S, parent 1, group 12.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the command: state, parent, process group.
    std::istringstream rest(stat.substr(close + 2));
    ProcessEntry process{.pid = std::stoi(name)};
    rest >> process.state >> process.parent >> process.group;
    found.push_back(process);
  }
  return found;
}

std::vector<pid_t> live_group_members(pid_t group) {
  std::vector<pid_t> members;
  for (const ProcessEntry& p : list_processes())
    if (p.group == group && p.state != 'Z' && p.state != 'X') members.push_back(p.pid);
  return members;
}

bool group_ends(pid_t group, std::chrono::seconds guard) {
  const auto until = std::chrono::steady_clock::now() + guard;
  while (!live_group_members(group).empty()) {
    // The guard is checked only after a listing still finds members, so an empty group returns
    // true at once.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int open_descriptor_count() {
  int count = 0;
  // The count includes the descriptor this listing itself holds open.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace parlune::test
