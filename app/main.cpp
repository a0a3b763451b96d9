// Process entry. The application shell (runtime, set-up, command dispatch, serve mode and
// the window) is assembled here as its modules land.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Quorvel v%s\n", QUORVEL_VERSION);
    return 0;
  }
  std::printf("Quorvel v%s: the application shell is not assembled yet; only --version works.\n",
              QUORVEL_VERSION);
  return 0;
}
