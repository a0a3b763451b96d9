#pragma once
// Process-wide allocator settings, applied once at the start of the program (and of the
// benchmarks that stand for it).
namespace core {

// The library readers build and drop buffers of several megabytes on every call (result rows,
// records, the JSON answer). With glibc's defaults each such buffer is a fresh mmap that is
// unmapped again on free, so every call pays its page faults anew (about a third of the time of
// reading 10,000 items). Serving them from the heap and trimming only above 128 MiB keeps those
// pages; the process gives memory back once more than that lies free at the top of the heap.
void tune_allocator();

}  // namespace core
