#pragma once
// Real archive tools for the archive tests: zip, 7z, tar and gzip run through the shell; and the
// compact form the tests compare trees in.
#include <filesystem>
#include <string>

#include "file/common.h"

namespace archive::testing {

// The path in single quotes for the shell.
std::string quote(const std::filesystem::path& path);
// Runs `command` with `folder` as its working folder, output discarded; true when it exits 0.
bool sh(const std::filesystem::path& folder, const std::string& command);

// The tree in a compact form: 'name', "=preview" when present, children in brackets.
std::string shape(const file::common::FileTree& tree);

}  // namespace archive::testing
