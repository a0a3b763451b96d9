#pragma once
// Helpers of the ZIP reader's tests: temporary folders, sample contents, running real tools.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "testing/temp_dir.h"
#include "zip/archive.h"

namespace zip::test_files {

using TempDir = ::testing_support::TempDir;

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Runs a shell command line made of fixed text and quoted paths; returns its exit status.
int run(const std::string& command);
std::string quote(const std::filesystem::path& path);
bool have_tool(const char* name);

// Content that compresses like real files and reaches back further than 32 KiB windows: words,
// random stretches, and repeats of earlier stretches at distances up to 60,000 bytes.
std::string sample_data(std::size_t size, std::uint32_t seed);

core::Result<zip::archive::ZipArchive> open_bytes(const std::string& bytes);
core::Result<zip::archive::ZipArchive> open_path(const std::filesystem::path& path);
// Reads the whole entry through the streaming reader with the given buffer size.
core::Result<std::string> read_entry(const zip::archive::ZipArchive& archive, std::size_t index,
                                     std::size_t buffer_size = 64 * 1024);

}  // namespace zip::test_files
