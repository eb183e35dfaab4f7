// Starts the program on the headless backend with fixed data chosen by the first
// argument ("ok", "bad-version", "bad-dev-url", "window-fails"), prints every request the backend
// received once the loop runs, and exits.
//
// "quit-N" asks the loop to exit with code N instead, and then does what main would do
// should run() return: it lets the backend go and a second start wakes the running
// one. A request that reaches the backend after that ends the probe with code 70.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/headless/headless_backend.h"
#include "lib/run.h"
#include "platform/single_instance.h"

namespace {

// A backend whose owner can let it go without freeing it, so a late request shows.
class OwnedBackend : public parlune::fw::HeadlessBackend {
 public:
  bool has_window(std::string_view label) override {
    if (let_go) {
      std::puts("a request reached the backend after its owner let it go");
      std::fflush(stdout);
      std::_Exit(70);
    }
    return HeadlessBackend::has_window(label);
  }

  std::atomic<bool> let_go{false};
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "ok";
  parlune::FixedData data = parlune::builtin_fixed_data();
  if (mode == "bad-version") data.version_text = "2.2";
  if (mode == "bad-dev-url") data.dev_url_text = "https://exa mple.com/login?app=1";
  const int code = mode.starts_with("quit-") ? std::atoi(mode.c_str() + 5) : 0;
  if (mode.starts_with("quit-")) std::atexit([] { std::puts("exit handlers ran"); });

  OwnedBackend backend;
  if (mode == "window-fails") backend.fail_step("create_window:chat_popup_3", "no display");
  backend.post([&] {
    for (const auto& line : backend.log()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    backend.exit(code);
  });
  parlune::run(backend, data);
  backend.let_go = true;
  if (!parlune::platform::signal_named_event(parlune::kShowEventName)) return 71;
  for (;;) ::pause();  // the listener ends the probe
}
