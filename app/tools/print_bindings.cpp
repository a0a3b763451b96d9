// Prints the interface's TypeScript bindings (records, `commands`, `events`); the UI build runs
// this before compiling, so no command name is written by hand there.
#include <cstdio>

#include "app/catalogue.h"

int main() {
  std::fputs(app::generate_bindings().c_str(), stdout);
  return 0;
}
