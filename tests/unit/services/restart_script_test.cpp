// The Linux restart script run for real by sh against an installation in a temporary
// folder, with stand-ins first on its PATH: sleep returns at once (and can end the old
// process at a given call), and ln and mv can be told to refuse the first tries of one
// target.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "services/update.h"
#include "support/subprocess.h"
#include "support/temp_env.h"

extern char** environ;

namespace parlune {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text, mode_t mode) {
  test::write_file(path, text);
  ::chmod(path.c_str(), mode);
}

std::optional<std::string> read_file(const fs::path& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  return test::read_file(path);
}

int lines_equal_to(const fs::path& log_path, const std::string& wanted) {
  int count = 0;
  std::istringstream log(read_file(log_path).value_or(""));
  for (std::string line; std::getline(log, line);) count += line == wanted;
  return count;
}

// A program that records how it was started.
std::string program(const std::string& build) {
  return "#!/bin/sh\n# " + build + "\nprintf '%s\\n' \"$0\" \"$@\" > \"$STARTED\"\n";
}

// sleep: counts its calls; at call OLD_ENDS_AT it ends the old process and returns once
// it has gone.
constexpr const char* kStandInSleep = R"sh(#!/bin/sh
echo x >> "$SLEEP_LOG"
if [ "$(grep -c x "$SLEEP_LOG")" = "$OLD_ENDS_AT" ]; then
  kill -KILL "$OLD_PID"
  while [ -e "/proc/$OLD_PID/exe" ]; do :; done
fi
)sh";

// ln/mv -f -T -- SOURCE TARGET: every try is logged as "<tool> <source>". REFUSE holds
// lines "<tool> <target> <times>": the first <times> tries of that tool onto that target
// fail.
std::string stand_in(const std::string& tool) {
  return "#!/bin/sh\n"
         "printf '%s\\n' \"" +
         tool +
         " $4\" >> \"$TOOL_LOG\"\n"
         ": >> \"$TOOL_LOG.refused\"\n"
         "key=\"" +
         tool +
         " $5\"\n"
         "times=$(printf '%s\\n' \"$REFUSE\" | while IFS= read -r t; do case \"$t\" in \"$key \"*) echo \"${t##* }\";; "
         "esac; done)\n"
         "if [ -n \"$times\" ] && [ \"$(grep -cxF -- \"$key\" \"$TOOL_LOG.refused\")\" -lt \"$times\" ]; then\n"
         "  printf '%s\\n' \"$key\" >> \"$TOOL_LOG.refused\"; exit 1\n"
         "fi\n"
         "exec /bin/" +
         tool + " \"$@\"\n";
}

// A process standing in for the old program; ended by the stand-in sleep or at the end.
class OldProcess {
 public:
  OldProcess() {
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "300";
    char* argv[] = {sleep_path, seconds, nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, sleep_path, nullptr, nullptr, argv, environ), 0);
  }
  ~OldProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(RestartScript, ReplacesOnlyOnceTheOldProcessHasEndedAndNeverLeavesThePathWithoutAProgram) {
  enum class Target { backup, program };
  struct Refusal {
    const char* tool;
    Target target;
    int times;
  };
  struct Case {
    const char* name;
    int old_ends_at;  // the sleep call that ends the old process; 0: never
    std::vector<Refusal> refuse;
    bool update_exists;
    bool folder_at_backup;  // nothing can be linked or renamed onto it
    bool stale_copy;        // a non-executable copy left beside the program
    bool replaced;          // the new build at the path, the old at the backup, started
    int links;              // tries to link the program to its backup
    int sleeps;             // the first wait, then one a try
  };
  const Refusal no_links{"ln", Target::backup, 15};
  const Case cases[] = {
      {"ended during the first wait", 1, {}, true, false, false, true, 1, 1},
      {"ended three seconds later", 4, {}, true, false, false, true, 1, 4},
      {"never ended: nothing replaced", 0, {}, true, false, false, false, 0, 16},
      {"linked on the third try",
       1,
       {{"ln", Target::backup, 2}, {"mv", Target::backup, 2}},
       true,
       false,
       false,
       true,
       3,
       3},
      {"no links here: renamed aside", 1, {no_links}, true, false, false, true, 1, 1},
      {"never linked nor renamed", 1, {}, true, true, false, false, 15, 16},
      {"the copy fails", 1, {}, false, false, false, false, 0, 1},
      {"the update cannot take the path", 1, {{"mv", Target::program, 1}}, true, false, false, false, 1, 1},
      {"renamed aside, the update cannot take the path: put back",
       1,
       {no_links, {"mv", Target::program, 1}},
       true,
       false,
       false,
       false,
       1,
       1},
      {"a stopped script's copy is made anew", 1, {}, true, false, true, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempTree tree;
    const fs::path tools = tree.dir("tools");
    write_file(tools / "sleep", kStandInSleep, 0755);
    write_file(tools / "ln", stand_in("ln"), 0755);
    write_file(tools / "mv", stand_in("mv"), 0755);
    const fs::path exe = tree.dir("Kim's $HOME `id` apps") / "parlune";
    const fs::path backup = exe.string() + ".bak";
    const fs::path copy = exe.string() + ".new";
    const fs::path update = tree.dir("parlune-update-x") / "Parlune_update.exe";
    write_file(exe, program("old"), 0755);
    if (c.update_exists) write_file(update, program("new"), 0755);
    if (c.folder_at_backup) {
      fs::create_directories(backup / "keep");
    } else {
      write_file(backup, "an earlier update's backup", 0644);
    }
    if (c.stale_copy) write_file(copy, "half a program", 0644);
    const fs::path started = tree.root() / "started";
    const fs::path tool_log = tree.root() / "tools.log";
    const fs::path sleep_log = tree.root() / "sleep.log";
    std::string refused;
    for (const Refusal& r : c.refuse)
      refused += std::string(r.tool) + " " + (r.target == Target::backup ? backup : exe).string() + " " +
                 std::to_string(r.times) + "\n";
    OldProcess old;

    test::run_process({"/bin/sh", "-c", restart_sh_script(exe.string(), update.string(), old.pid())},
                      {{"PATH", tools.string() + ":/usr/bin:/bin"},
                       {"TOOL_LOG", tool_log.string()},
                       {"SLEEP_LOG", sleep_log.string()},
                       {"OLD_PID", std::to_string(old.pid())},
                       {"OLD_ENDS_AT", std::to_string(c.old_ends_at)},
                       {"REFUSE", refused},
                       {"STARTED", started.string()}});

    EXPECT_EQ(lines_equal_to(tool_log, "ln " + exe.string()), c.links);
    EXPECT_EQ(lines_equal_to(sleep_log, "x"), c.sleeps);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(update.parent_path())) << "the update and its folder go once copied";
    if (c.replaced) {
      EXPECT_EQ(read_file(exe), program("new"));
      EXPECT_EQ(read_file(backup), program("old"));
      EXPECT_EQ(read_file(started), exe.string() + "\n--updated\n");
    } else {
      // The old program, at its path.
      EXPECT_EQ(read_file(exe), program("old"));
      EXPECT_FALSE(fs::exists(started));
      if (c.folder_at_backup) {
        EXPECT_TRUE(fs::is_directory(backup / "keep"));
      }
    }
  }
}

}  // namespace
}  // namespace parlune
