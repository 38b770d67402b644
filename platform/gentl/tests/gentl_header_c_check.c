/* The header must stay usable from plain C. */
#include <gentl/gentl.h>

_Static_assert(sizeof(GC_ERROR) == 4, "status codes are 32-bit");
_Static_assert(GC_ERR_BUSY == -1022, "last code of the classic range");
_Static_assert(sizeof(EVENT_NEW_BUFFER_DATA) == 2 * sizeof(void*), "new-buffer event record");
_Static_assert(sizeof(PORT_REGISTER_STACK_ENTRY) == 8 + sizeof(void*) + sizeof(size_t), "stacked register entry");

/* Called from the C++ test so the C object is linked and run. */
int gentl_c_error_name_is(GC_ERROR code, const char* expected) {
    const char* name = GCErrorName(code);
    if (name == NULL || expected == NULL) return name == expected;
    while (*name && *name == *expected) {
        ++name;
        ++expected;
    }
    return *name == *expected;
}

static PGCInitLib c_init_pointer_type_check = 0;
PGCInitLib gentl_c_unused_init_pointer(void) { return c_init_pointer_type_check; }
