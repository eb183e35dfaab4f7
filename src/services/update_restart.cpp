// The end of an update: the restart script takes over and the program ends; the
// restarted program greets the user.

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "config/build_settings.h"
#include "config/window_table.h"
#include "platform/paths.h"
#include "services/commands.h"
#include "services/update.h"
#include "shell/main_window.h"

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

void show_update_complete(const fw::App& app) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto main = app.window(kMainLabel);
  if (!main) return;
  show_main_window(app);
  (void)main->eval_script("if(typeof showUpdateCompleteDialog==='function')showUpdateCompleteDialog()");
}

}  // namespace parlune
