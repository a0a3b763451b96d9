// Test helper: one launch of a program that uses the single-instance guard. The first prints
// "primary" and then one line per launch handed to it ("argv|…|cwd|…"); a later one prints
// "forwarded" and ends with 0. Ends on end of standard input.
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/single_instance.h"

int main(int argc, char** argv) {
  platform::single_instance::Launch launch;
  for (int i = 0; i < argc; ++i) launch.argv.emplace_back(argv[i]);
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) launch.cwd = cwd;
  auto guard = platform::single_instance::acquire("com.quorvel.probe", launch);
  if (!guard) {
    std::printf("error %s\n", guard.error().c_str());
    return 1;
  }
  if (!*guard) {
    std::printf("forwarded\n");
    return 0;
  }
  static std::mutex out;
  (*guard)->set_handler([](platform::single_instance::Launch l) {
    std::lock_guard lock(out);
    std::string line = "launch";
    for (const auto& a : l.argv) line += "|" + a;
    line += "|cwd=" + l.cwd;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  {
    std::lock_guard lock(out);
    std::printf("primary %s\n", (*guard)->folder().c_str());
    std::fflush(stdout);
  }
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {}
  return 0;
}
