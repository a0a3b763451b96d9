#pragma once
// Answer of get_update_state: what the start-up check found, and whether this build can verify a
// package at all. A build without a trusted update key never offers a release (`available` is
// false), but still names the newer one it saw so the interface can say why none is offered.
#include <optional>
#include <string>

#include "model/describe.h"

namespace model::update_state {

struct UpdateState {
  bool available = false;              // a release this build can download, verify and install
  bool can_verify = false;             // a valid trusted update key is set in this build
  std::optional<std::string> version;  // the newer release's version, offered or not
  bool operator==(const UpdateState&) const = default;
};

constexpr auto describe_type(describe::tag<UpdateState>) {
  using describe::field;
  return describe::record<UpdateState>(
      "UpdateState", "::quorvel_client_lib::commands::update:14:10", field(&UpdateState::available, "available"),
      field(&UpdateState::can_verify, "canVerify", "can_verify"), field(&UpdateState::version, "version"));
}

}  // namespace model::update_state
