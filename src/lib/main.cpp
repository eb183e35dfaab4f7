// The executable's entry point.

#include <cstdio>
#include <cstdlib>

#include "framework/gtk/gtk_backend.h"
#include "lib/run.h"

namespace {

// Runs the program on the GTK backend; the process then ends with code 0.
int process_main() {
  auto backend = parlune::fw::make_gtk_backend();
  parlune::run(*backend);
  return 0;
}

}  // namespace

int main() {
  const int code = process_main();
  std::fflush(nullptr);
  // Worker threads may still be waiting on children; nothing needs tearing down.
  std::_Exit(code);
}
