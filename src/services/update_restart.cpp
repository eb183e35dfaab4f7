// The end of an update: the restart script takes over and the program ends.

#include <sys/stat.h>

#include "config/build_settings.h"
#include "platform/paths.h"
#include "services/commands.h"
#include "services/update.h"

namespace parlune {

namespace fs = std::filesystem;

CommandResult replace_and_restart(const fw::App& app, platform::ProcessRunner& runner, const Result<fs::path>& exe,
                                  const fs::path& update) {
  if (!exe) return exe.error();
  // The download is a plain file; the copy that replaces the program takes its mode
  // from it, so give it the program's own.
  struct stat program {};
  if (::stat(exe->c_str(), &program) == 0) ::chmod(update.c_str(), program.st_mode & 0777);
  // The paths go to sh as the system's bytes, each one quoted literal.
  auto started = runner.start_detached({"/bin/sh", {"-c", restart_sh_script(exe->string(), update.string())}});
  if (!started) return make_error("업데이트 스크립트 실패: " + started.error_text());
  app.exit(0);
  return CommandValue{};
}

void download_and_update(const fw::App& app, std::string /*url*/, Completion done) {
  UpdateSettings settings{
      .service_origin = build::kServiceOrigin,
      .processes = app.platform().processes,
      .update_dir = [] { return private_update_dir(platform::temp_dir()); },
      .replace_and_restart =
          [app](const fs::path& update) {
            return replace_and_restart(app, *app.platform().processes, platform::current_exe(), update);
          },
  };
  run_update(std::move(settings), std::move(done));
}

}  // namespace parlune
