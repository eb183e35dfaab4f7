// The Linux restart script run for real by sh against an installation in a temporary
// folder, with stand-ins first on its PATH: sleep returns at once, and mv can be told to
// refuse the first tries of one rename.

#include <sys/stat.h>

#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "services/update.h"
#include "support/subprocess.h"
#include "support/temp_env.h"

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

// A program that records how it was started.
std::string program(const std::string& build) {
  return "#!/bin/sh\n# " + build + "\nprintf '%s\\n' \"$0\" \"$@\" > \"$STARTED\"\n";
}

// mv -f -T -- SOURCE TARGET: every try is logged; while REFUSE names the source, its
// first REFUSE_TIMES tries fail.
constexpr const char* kStandInMv = R"sh(#!/bin/sh
printf '%s\n' "$4" >> "$MV_LOG"
if [ "$4" = "$REFUSE" ] && [ "$(grep -cxF -- "$4" "$MV_LOG")" -le "$REFUSE_TIMES" ]; then exit 1; fi
exec /bin/mv "$@"
)sh";

TEST(RestartScript, LeavesAWholeProgramThatStartsWhateverStepFails) {
  enum class Refuse { none, program, update };
  struct Case {
    const char* name;
    Refuse refuse;
    int refused_tries;
    bool update_exists;
    bool folder_at_backup;  // nothing can be renamed onto it
    bool stale_copy;        // a non-executable copy left beside the program
    bool replaced;          // the new build at the path, the old at the backup, started
    int tries_of_program;   // renames of the program to the backup
  };
  const Case cases[] = {
      {"replaced, the old backup deleted", Refuse::none, 0, true, false, false, true, 1},
      {"moved aside on the third try", Refuse::program, 2, true, false, false, true, 3},
      {"never moved aside", Refuse::program, 0, true, true, false, false, 15},
      {"the copy fails", Refuse::none, 0, false, false, false, false, 0},
      {"the update cannot take the path", Refuse::update, 1, true, false, false, false, 1},
      {"a stopped script's copy is made anew", Refuse::none, 0, true, false, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempTree tree;
    const fs::path tools = tree.dir("tools");
    write_file(tools / "sleep", "#!/bin/sh\n", 0755);
    write_file(tools / "mv", kStandInMv, 0755);
    const fs::path exe = tree.dir("Kim's $HOME `id` apps") / "parlune";
    const fs::path backup = exe.string() + ".bak";
    const fs::path copy = exe.string() + ".new";
    const fs::path update = tree.dir("update") / "Parlune_update.exe";
    write_file(exe, program("old"), 0755);
    if (c.update_exists) write_file(update, program("new"), 0755);
    if (c.folder_at_backup) {
      fs::create_directories(backup / "keep");
    } else {
      write_file(backup, "an earlier update's backup", 0644);
    }
    if (c.stale_copy) write_file(copy, "half a program", 0644);
    const fs::path started = tree.root() / "started";
    const fs::path mv_log = tree.root() / "mv.log";
    const std::string refused = c.refuse == Refuse::program  ? exe.string()
                                : c.refuse == Refuse::update ? copy.string()
                                                             : "";

    test::run_process({"/bin/sh", "-c", restart_sh_script(exe.string(), update.string())},
                      {{"PATH", tools.string() + ":/usr/bin:/bin"},
                       {"MV_LOG", mv_log.string()},
                       {"REFUSE", refused},
                       {"REFUSE_TIMES", std::to_string(c.refused_tries)},
                       {"STARTED", started.string()}});

    int tries = 0;
    std::istringstream log(read_file(mv_log).value_or(""));
    for (std::string line; std::getline(log, line);) tries += line == exe.string();
    EXPECT_EQ(tries, c.tries_of_program);
    EXPECT_FALSE(fs::exists(copy));
    if (c.replaced) {
      EXPECT_EQ(read_file(exe), program("new"));
      EXPECT_EQ(read_file(backup), program("old"));
      EXPECT_EQ(read_file(started), exe.string() + "\n--updated\n");
    } else {
      EXPECT_EQ(read_file(exe), program("old"));
      EXPECT_EQ(fs::exists(started), false);
      if (c.folder_at_backup) {
        EXPECT_TRUE(fs::is_directory(backup / "keep"));
      }
    }
  }
}

}  // namespace
}  // namespace parlune
