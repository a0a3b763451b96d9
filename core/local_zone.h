#pragma once
// The local zone's offsets read from its zone file. A read of many records converts an instant per
// record; glibc's localtime_r takes a process-wide lock for each one, and the threads of a read
// queue on it. This answers without a lock wherever glibc's answer is certain to be the same, and
// leaves the rest to glibc.
#include <cstdint>
#include <optional>

namespace core {

// The offset east of UTC of the zone TZ names (as glibc reads it: unset is /etc/localtime, empty is
// UTC, a leading ':' is dropped, a relative name is under TZDIR or /usr/share/zoneinfo), at
// `unix_seconds`. None where the file does not answer for certain: past its last transition, before
// the years a broken-down time can hold, for a zone given as a rule, a file with leap seconds, one
// that cannot be read, or one whose offsets glibc did not give back at each transition when it was
// read (glibc then still holds another zone, for instance).
std::optional<int32_t> local_offset_from_file(int64_t unix_seconds);

}  // namespace core
