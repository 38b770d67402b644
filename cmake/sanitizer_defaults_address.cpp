// AddressSanitizer's run-time defaults, built into every program of a build with
// -DBRINDLE_SANITIZE=address: ctest, a test started by hand from any folder and the
// programs tests start as children all run with them.
#include "sanitizer_dri_stays_loaded.h"

#define BRINDLE_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used)) const char*

// GCC 12's runtime watches __tls_get_addr to learn where a thread's dynamic TLS blocks
// (thread_local data of a dlopen'ed producer) lie. A block that happens to start 16
// bytes into a page is taken for one with a pre-2.25 glibc header, and the two words
// before it are read as its range: LeakSanitizer's tracer then faults at exit
// ("Tracer caught signal 11"), depending only on where the allocator put that block.
// With this glibc the runtime learns no other block's size either, so nothing is lost:
// the blocks are heap chunks that the leak check reaches through each thread's vector.
BRINDLE_SANITIZER_HOOK __asan_default_options() { return "intercept_tls_get_addr=0"; }

// libdbus (reached through Qt's platform plug-ins under Xvfb) keeps a block it
// allocated until the process ends and never frees it.
BRINDLE_SANITIZER_HOOK __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
