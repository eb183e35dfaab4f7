// A small program the platform tests start as a real process:
//   instance <mutex> <event> [--no-listener] [--spawn-child] [--as-user UID]
//       starts as the program does: the first instance holds the mutex and listens on the
//       event ("first", "listening", then "woken" per wake-up) until killed or its stdin ends;
//       a second one signals and ends with 0 ("second signalled=0|1"); one that gets no
//       lock ends with 1 ("error: <why>").
//   paths              prints the own executable and every argument, one per line
//   open <target>      opens with the system opener: "ok", or "error: <text>" and exit 1
//   record-argv ...    writes its arguments, each NUL-terminated, to $PARLUNE_PROBE_ARGV
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/opener.h"
#include "platform/paths.h"
#include "platform/single_instance.h"

extern char** environ;

namespace {

using namespace parlune;

void say(const std::string& line) { std::cout << line << std::endl; }

void wait_for_stdin_end() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

void spawn_lingering_child() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "120";
  char* argv[] = {sleep_path, seconds, nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, sleep_path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  say(rc == 0 ? "child " + std::to_string(pid) : "child failed");
}

int instance(const std::vector<std::string>& args) {
  bool listener = true;
  bool spawn_child = false;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--no-listener") listener = false;
    if (args[i] == "--spawn-child") spawn_child = true;
    if (args[i] == "--as-user" && i + 1 < args.size()) {
      auto uid = static_cast<uid_t>(std::stoul(args[++i]));
      if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
        say("cannot become user " + std::to_string(uid));
        return 2;
      }
    }
  }
  platform::MutexOutcome mutex = platform::create_named_mutex(args[0]);
  if (!mutex.handle && !mutex.already_exists) {
    say("error: " + mutex.error);
    return 1;
  }
  if (mutex.already_exists) {
    bool signalled = platform::signal_named_event(args[1]);
    say(std::string("second signalled=") + (signalled ? "1" : "0"));
    return 0;
  }
  say("first");
  if (spawn_child) spawn_lingering_child();
  if (!listener) {
    wait_for_stdin_end();
    return 0;
  }
  auto event = platform::create_named_event(args[1]);
  if (!event) {
    say("event error: " + event.error_text());
    wait_for_stdin_end();
    return 0;
  }
  say("listening");
  for (;;) {
    if (auto waited = (*event)->wait(); !waited) {
      say("wait error: " + waited.error_text());
      return 3;
    }
    say("woken");
  }
}

int paths() {
  auto exe = platform::current_exe();
  say("exe=" + (exe ? exe->string() : "error: " + exe.error_text()));
  for (const std::string& argument : platform::process_arguments()) say("arg=" + argument);
  return 0;
}

int open(const std::string& target) {
  auto opened = platform::make_system_opener()->open(target);
  if (!opened) {
    say("error: " + opened.error_text());
    return 1;
  }
  say("ok");
  return 0;
}

// Written to a side file and renamed into place, so a reader never sees half of it.
int record_argv(int argc, char** argv) {
  const char* out = std::getenv("PARLUNE_PROBE_ARGV");
  if (out == nullptr) return 2;
  std::string content;
  for (int i = 2; i < argc; ++i) content.append(argv[i], std::strlen(argv[i]) + 1);
  std::string temp = std::string(out) + ".part";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return 2;
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  return std::rename(temp.c_str(), out) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  std::string mode = args.front();
  args.erase(args.begin());
  if (mode == "instance" && args.size() >= 2) return instance(args);
  if (mode == "paths") return paths();
  if (mode == "open" && args.size() == 1) return open(args[0]);
  if (mode == "record-argv") return record_argv(argc, argv);
  return 2;
}
