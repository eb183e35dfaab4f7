// The end of an update: the restart script takes over and the program ends.

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.h"
#include "config/build_settings.h"
#include "platform/paths.h"
#include "services/commands.h"
#include "services/update.h"

namespace parlune {

namespace fs = std::filesystem;

Status can_replace(const fs::path& exe) {
  // The script links the program to its backup and renames the new one over it, all in
  // the program's folder. access() asks the kernel, which also knows read-only mounts
  // and immutable files, which no mode bit shows.
  const fs::path folder = exe.parent_path();
  for (const auto& [path, mode] : {std::pair{folder, W_OK | X_OK}, std::pair{exe, W_OK}}) {
    if (::access(path.c_str(), mode) != 0)
      return make_error("프로그램 폴더에 쓸 수 없어 업데이트할 수 없습니다: " + path.string() + ": " +
                        os_error_text(errno));
  }
  return {};
}

CommandResult replace_and_restart(const fw::App& app, platform::ProcessRunner& runner, const Result<fs::path>& exe,
                                  const fs::path& update) {
  if (!exe) return exe.error();
  if (auto replaceable = can_replace(*exe); !replaceable) return replaceable.error();
  // The download is a plain file; the copy that replaces the program takes its mode
  // from it, so give it the program's own.
  struct stat program {};
  if (::stat(exe->c_str(), &program) == 0) ::chmod(update.c_str(), program.st_mode & 0777);
  // The paths go to sh as the system's bytes, each one quoted literal.
  auto started =
      runner.start_detached({"/bin/sh", {"-c", restart_sh_script(exe->string(), update.string(), ::getpid())}});
  if (!started) return make_error("업데이트 스크립트 실패: " + started.error_text());
  app.exit(0);
  return CommandValue{};
}

void download_and_update(const fw::App& app, std::string /*url*/, Completion done) {
  // Every call of the program's life shares it: one update at a time.
  static const auto running = std::make_shared<std::atomic<bool>>(false);
  UpdateSettings settings{
      .service_origin = build::kServiceOrigin,
      .processes = app.platform().processes,
      .update_dir = [] { return fresh_update_dir(platform::temp_dir()); },
      .replace_and_restart =
          [app](const fs::path& update) {
            return replace_and_restart(app, *app.platform().processes, platform::current_exe(), update);
          },
      .running = running,
  };
  run_update(std::move(settings), std::move(done));
}

}  // namespace parlune
