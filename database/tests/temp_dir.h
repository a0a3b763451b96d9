#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "testing/temp_dir.h"

namespace database::testing {

using TempDir = ::testing_support::TempDir;

}  // namespace database::testing
