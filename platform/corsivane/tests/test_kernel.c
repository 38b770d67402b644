/* A tiny "kernel" module for the loader tests. */
#include <stdint.h>
#include <pthread.h>

#define EXPORT __attribute__((visibility("default")))

static uint32_t g_initValue;

EXPORT uint32_t initModule(void* args, void* ctx) {
    (void)ctx;
    g_initValue = args ? *(uint32_t*)args : 0;
    return 0;
}

/* Adds the value the init function saw plus one to the word in the block and
 * returns the calling thread's identity in the second word's place. */
EXPORT uint32_t bump(void* args, void* ctx) {
    uint32_t* w = (uint32_t*)args;
    (void)ctx;
    if (!w) return 0x100A0000u;
    w[0] += g_initValue + 1;
    *(uint64_t*)(w + 2) = (uint64_t)pthread_self();
    return 0x2A;
}

EXPORT uint32_t failingInit(void* args, void* ctx) {
    (void)args;
    (void)ctx;
    return 0x10120000u;
}
