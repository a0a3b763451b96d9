#pragma once
// One loopback HTTPS server for a whole test program: the HTTPS client reads the extra authority's
// file once per process, so every test must talk to the server that authority signed.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "testing/https_server.h"

namespace testing_support {

inline HttpsServer& shared_https_server() {
  // Never destroyed: it outlives every test and every client still connected at exit.
  static HttpsServer* s = [] {
    auto* created = new HttpsServer();
    setenv("QUORVEL_EXTRA_CA_FILE", created->ca_file().c_str(), 1);
    // Its authority's folder goes with the process, not left behind in the temporary folder.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(s->ca_file().parent_path(), ignored);
    });
    return created;
  }();
  return *s;
}

}  // namespace testing_support
