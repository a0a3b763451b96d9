/*
 * Embeds the window icon at assembly time and builds a context from an identifier and a view of
 * the icon's bytes. This runs either on the calling thread or on a short-lived one with an 8 MiB
 * stack, for which the caller waits.
 */
#include "platform/context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

// Symbols defined by the assembler block below, so they keep its names.
extern "C" const unsigned char quorvel_window_icon_png[];      // NOLINT(readability-identifier-naming)
extern "C" const unsigned char quorvel_window_icon_png_end[];  // NOLINT(readability-identifier-naming)
// The end label directly follows the file's bytes, so the distance between the labels is the
// file's size and the final zero byte is not counted.
__asm__(
    ".pushsection .rodata.quorvel_window_icon,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl quorvel_window_icon_png\n"
    ".hidden quorvel_window_icon_png\n"
    ".globl quorvel_window_icon_png_end\n"
    ".hidden quorvel_window_icon_png_end\n"
    "quorvel_window_icon_png:\n"
    ".incbin \"" QUORVEL_ICON_PATH
    "\"\n"
    "quorvel_window_icon_png_end:\n"
    ".byte 0\n"
    ".popsection\n");

namespace platform::context {

Context generate_context(std::string identifier) {
  Context context;
  context.identifier = std::move(identifier);
  context.icon_png = {quorvel_window_icon_png,
                      static_cast<std::size_t>(quorvel_window_icon_png_end - quorvel_window_icon_png)};
  return context;
}

core::Result<Context> generate_context_on_own_thread(std::string identifier) {
  struct Job {
    std::string identifier;
    std::optional<Context> result;
  } job{std::move(identifier), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* raw) -> void* {
        auto* j = static_cast<Job*>(raw);
        pthread_setname_np(pthread_self(), "context");
        try {
          j->result.emplace(generate_context(j->identifier));
        } catch (const std::exception&) {
          // An exception must not leave a thread's start routine, so the process ends here; _Exit
          // need not flush streams, hence the explicit flush.
          std::fprintf(stderr, "the generated context panicked during its creation\n");
          std::fflush(stderr);
          std::_Exit(101);
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return core::fail("unable to create thread with 8MiB stack");
  // The thread works on `job` in this stack frame, so it must finish before the return. A caught
  // exception ends the process, so after the join the result is set.
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace platform::context
