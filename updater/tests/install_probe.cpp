// Installs the package file named by its first argument over its own executable and relaunches
// with "relaunched" and the remaining arguments; prints the error and exits 3 when that fails.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "updater/service.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto self = updater::current_executable();
  if (!self) {
    std::fprintf(stderr, "%s\n", self.error().c_str());
    return 3;
  }
  std::vector<std::string> args = {self->string(), "relaunched"};
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
  auto installed = updater::install(bytes.str(), *self, args);
  std::fprintf(stderr, "%s\n", installed.error().c_str());
  return 3;
}
