#pragma once
// One loopback HTTPS server for a whole test binary: the client trusts the extra authority it
// reads at its first transfer, so every test must talk to the server that authority signed.
#include <cstdlib>

#include "testing/https_server.h"

namespace zindo::testing {

inline testing_support::HttpsServer& server() {
  static testing_support::HttpsServer* s = [] {
    auto* created = new testing_support::HttpsServer();
    setenv("QUORVEL_EXTRA_CA_FILE", created->ca_file().c_str(), 1);
    return created;
  }();
  return *s;
}

}  // namespace zindo::testing
