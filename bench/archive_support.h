#pragma once
// What the archive benchmarks share: generated content, the two ZIP inputs (large and small
// files; 100,000 names), made once in $TMPDIR, and the reference tools run through the shell.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "testing/zip_writer.h"

namespace bench {

// $TMPDIR, or /tmp.
std::filesystem::path temp_dir();

// Text-like content with random stretches and far repeats (compresses about 3:1).
std::string content(std::size_t size, std::uint32_t seed);

// Makes `path` with `write` unless it exists; written under a ".partial" name first, so an
// interrupted run leaves nothing that looks finished.
void make_once(const std::filesystem::path& path, const std::function<void(const std::filesystem::path&)>& write);

// `temp_dir() / name` as a ZIP archive of what `fill` adds, made once.
std::filesystem::path zip_once(const std::string& name,
                               const std::function<void(testing_support::zip_writer::Writer&)>& fill);

// 8 deflated files of 110 MiB and 5,000 small ones in 50 folders (~1 GiB uncompressed).
void fill_mixed_archive(testing_support::zip_writer::Writer& writer);
// 100,000 empty stored entries in 100 folders.
void fill_names_archive(testing_support::zip_writer::Writer& writer);

// Runs `command` through the shell; a failure ends the run.
void run_or_die(const std::string& command);

}  // namespace bench
