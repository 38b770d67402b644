/*
 * System information for the support report. Every function writes a
 * NUL-terminated UTF-8 text into the caller's buffer *buffer of `capacity`
 * bytes (truncated to capacity - 1 bytes), stores the text's length in
 * *length and returns 0; -1 for a null argument or a capacity of 0.
 */
#ifndef BRINDLE_SYSTEMINFO_H
#define BRINDLE_SYSTEMINFO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SYSTEMINFO_API __attribute__((visibility("default")))

/* Distribution (/etc/os-release), kernel and machine (uname). */
SYSTEMINFO_API int32_t getOperatingSystemInfo(char** buffer, uint32_t* length, uint32_t capacity);
/* Total and available memory (/proc/meminfo). */
SYSTEMINFO_API int32_t getMemoryInfo(char** buffer, uint32_t* length, uint32_t capacity);
/* Display devices and their DRM drivers (/sys/class/drm). */
SYSTEMINFO_API int32_t getGPUInfo(char** buffer, uint32_t* length, uint32_t capacity);
/* The suite's shared libraries beside this one, with sizes. */
SYSTEMINFO_API int32_t getSoftwareInfo(char** buffer, uint32_t* length, uint32_t capacity);
/* The files of `folder` with size and modification time; below it as well
 * when `recursive`. */
SYSTEMINFO_API int32_t getFileInfoFromFolder(char** buffer, uint32_t* length, const char* folder, uint32_t capacity,
                                             bool recursive);

#ifdef __cplusplus
}
#endif

#endif
