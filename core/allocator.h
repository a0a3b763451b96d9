#pragma once
// Process-wide allocator settings, applied once at the start of the program (and of the
// benchmarks that stand for it), and the hand-back of freed memory after large answers.
namespace core {

// The library readers build and drop buffers of many megabytes on every call (result rows,
// records, the parts of the JSON answer), on several threads. Memory fresh from the system costs a
// page fault a page on first touch (on a virtual machine a large share of such a call), so freed
// memory is kept while calls follow one another and given back once they stop (`LargeUse`). For
// that, every thread allocates from the one main arena: `malloc_trim` gives back all of its free
// memory, but never the free top of a per-thread arena, which would keep what a large answer left
// in each arena for good. Blocks below 32 MiB (glibc's highest threshold) come from it; larger
// ones are mapped on their own and go back when freed.
void tune_allocator();

// Held over a command that builds and drops such buffers (a library read and its answer). While
// any is held, the heap is filled in 2 MiB pages where the system gives them: one fault for 2 MiB
// instead of one for each 4 KiB, as a call after an idle trim otherwise pays for every page it
// touches. Its end asks for the heap's free memory to be given back about a second after the last
// use ends, and once more a few seconds later (for answers still being sent by then); the trimming
// runs on a thread of its own. Made and dropped on any thread.
class LargeUse {
 public:
  LargeUse();
  ~LargeUse();
  LargeUse(const LargeUse&) = delete;
  LargeUse& operator=(const LargeUse&) = delete;
};

// Gives the heap's free memory back to the system now; what those trims run.
void give_back_memory();

}  // namespace core
