/*
 * Declares the newest schema step, whose version number must match `kLatestVersion` in schema.h.
 */
#pragma once
#include "database/schema/schema.h"

namespace database::schema {

class M20260114 final : public Migration {
 public:
  uint32_t version() const override { return 20260114; }
  core::Result<void> up(sql::Transaction& transaction) const override;
};

}  // namespace database::schema
