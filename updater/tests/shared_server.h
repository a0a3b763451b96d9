#pragma once
// One loopback HTTPS server for the whole test program: the HTTP client reads the extra
// authority's file once per process, so every test talks to the same server.
#include <cstdlib>

#include "testing/https_server.h"

namespace updater::test_server {

inline testing_support::HttpsServer& server() {
  static testing_support::HttpsServer instance;
  static const bool trusted = setenv("QUORVEL_EXTRA_CA_FILE", instance.ca_file().c_str(), 1) == 0;
  (void)trusted;
  return instance;
}

}  // namespace updater::test_server
