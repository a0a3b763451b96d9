#pragma once
// Reads the RFC 3339 date-times that the database stores (its own "%Y-%m-%dT%H:%M:%SZ" stamps and
// anything else of that form).
#include <string_view>

#include "core/datetime.h"
#include "core/result.h"

namespace database {

// Accepts "T", "t" or a blank between date and time, "Z" or "z" for UTC, an optional fraction of
// a second (digits beyond nine are dropped) and a numeric offset "+HH:MM"/"-HH:MM". The result
// keeps the parsed offset. Failures: "premature end of input", "input contains invalid
// characters", "input is out of range", "trailing input".
core::Result<core::DateTime> parse_rfc3339(std::string_view text);

}  // namespace database
