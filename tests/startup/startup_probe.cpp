// Starts the program on the headless backend with fixed data chosen by the first
// argument ("ok", "bad-version", "bad-dev-url", "window-fails"), prints every request the backend
// received once the loop runs, and exits.

#include <cstdio>
#include <string>

#include "framework/headless/headless_backend.h"
#include "lib/run.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "ok";
  parlune::FixedData data = parlune::builtin_fixed_data();
  if (mode == "bad-version") data.version_text = "2.2";
  if (mode == "bad-dev-url") data.dev_url_text = "https://exa mple.com/login?app=1";

  parlune::fw::HeadlessBackend backend;
  if (mode == "window-fails") backend.fail_step("create_window:chat_popup_3", "no display");
  backend.post([&] {
    for (const auto& line : backend.log()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    backend.exit(0);
  });
  parlune::run(backend, data);
  return 0;
}
