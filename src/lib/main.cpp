// The executable's main function.

#include <cstdio>
#include <cstdlib>

#include "framework/gtk/gtk_backend.h"
#include "lib/run.h"

int main() {
  auto backend = parlune::fw::make_gtk_backend();
  parlune::run(*backend);
  std::fflush(nullptr);
  // Worker threads may still be waiting on children; nothing needs tearing down.
  std::_Exit(0);
}
