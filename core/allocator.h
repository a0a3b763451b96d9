#pragma once
// Process-wide allocator settings, applied once at the start of the program (and of the
// benchmarks that stand for it), and the hand-back of freed memory after large answers.
namespace core {

// The library readers build and drop buffers of several megabytes on every call (result rows,
// records, the JSON answer). With glibc's defaults each such buffer is a fresh mmap that is
// unmapped again on free, so every call pays its page faults anew (about a third of the time of
// reading 10,000 items). Serving them from the heap and trimming only above 128 MiB keeps those
// pages while calls follow one another; `release_memory_soon` gives them back once calls stop.
void tune_allocator();

// Asks for the freed memory of every malloc arena (the per-thread ones included, which glibc never
// shrinks by itself under these settings) to be given back to the system about a second after the
// last such request, and once more a few seconds later (for answers still being sent by then).
// Cheap and safe to call from any thread; the trimming runs on a thread of its own.
void release_memory_soon();

// Gives the freed memory of every arena back at once: after a large answer has been written, so
// that the buffers it was built from are not still resident while the answer is copied and sent.
void release_memory_now();

}  // namespace core
