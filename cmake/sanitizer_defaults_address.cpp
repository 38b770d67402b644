// AddressSanitizer's run-time defaults, built into every program of a build with
// -DBRINDLE_SANITIZE=address: ctest, a test started by hand from any folder and the
// programs tests start as children all run with them.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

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

// Mesa's DRI driver (dri/swrast_dri.so, loaded by GLX) keeps blocks in its globals and is
// unloaded when a program closes its X display. The leak check at exit then finds those
// blocks unreachable, from code it can no longer name. The driver stays loaded instead;
// every other library unloads as usual.
extern "C" __attribute__((visibility("default"), used)) int dlclose(void* handle) {
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        std::strstr(map->l_name, "/dri/") != nullptr)
        return 0;
    return next(handle);
}
