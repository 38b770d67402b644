// Mesa's DRI driver (dri/swrast_dri.so, loaded by GLX) stays loaded until the program ends;
// every other library unloads as usual. Included by each sanitizer's run-time defaults.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>

// AddressSanitizer: the driver keeps blocks in its globals and is unloaded when a program
// closes its X display; the leak check at exit then finds those blocks unreachable, from
// code it can no longer name. ThreadSanitizer: a library its called_from_lib rules name
// must never unload (the tool ends the program when one does).
extern "C" __attribute__((visibility("default"), used)) int dlclose(void* handle) {
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        std::strstr(map->l_name, "/dri/") != nullptr)
        return 0;
    return next(handle);
}
