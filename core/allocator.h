#pragma once
// Process-wide allocator settings, applied once at the start of the program (and of the
// benchmarks that stand for it), and the hand-back of freed memory after large answers.
namespace core {

// The library readers build and drop buffers of several megabytes on every call (result rows,
// records, the JSON answer). With glibc's defaults each such buffer is a fresh mmap that is
// unmapped again on free, so every call pays its page faults anew (about a third of the time of
// reading 10,000 items). Serving buffers below 32 MiB from the heap keeps those pages while calls
// follow one another. The free top of a heap is given back above 4 MiB: `malloc_trim` never
// shrinks the top of a per-thread arena, so a higher threshold left each arena that served a large
// answer holding it for good; `release_memory_soon` gives back the rest once calls stop.
void tune_allocator();

// Asks for the freed memory of every malloc arena (the per-thread ones included) to be given back to the system about a
// second after the last such request, and once more a few seconds later (for answers still being sent by then). Cheap
// and safe to call from any thread; the trimming runs on a thread of its own.
void release_memory_soon();

// Gives the freed memory of every arena back at once: after a large answer has been written, so
// that the buffers it was built from are not still resident while the answer is copied and sent.
void release_memory_now();

}  // namespace core
