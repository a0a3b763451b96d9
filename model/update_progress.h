#pragma once
// Payload of "update-progress": the downloaded fraction of the update package.
#include "model/describe.h"

namespace model::update_progress {

struct UpdateProgress {
  float progress = 0;  // 32-bit on the wire: the shortest text of the float ("0.5", "0.33333334")
  bool operator==(const UpdateProgress&) const = default;
};

constexpr auto describe_type(describe::tag<UpdateProgress>) {
  using describe::field;
  return describe::record<UpdateProgress>("UpdateProgress", "::quorvel_client_lib::updater::update_handler:25:41",
                                          field(&UpdateProgress::progress, "progress"));
}

}  // namespace model::update_progress
