// The executable's entry point.

#include "framework/gtk/gtk_backend.h"
#include "lib/run.h"

// run() ends the process itself, with the loop's code, once the event loop has ended.
int main() {
  auto backend = parlune::fw::make_gtk_backend();
  parlune::run(*backend);
}
