// Register descriptions built into the library, the library's own file and version.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LXString.h"

// Resource numbers of the four built-in register descriptions.
enum LXXmlResourceId : int32_t {
    LX_XML_TL = 111,
    LX_XML_IF = 112,
    LX_XML_DEV = 113,
    LX_XML_DS = 114,
};

struct LXXmlResource {
    int32_t id;
    const unsigned char* data;
    size_t size;
};

// The table generated from the XML files; ends with an entry whose data is null.
extern const LXXmlResource kLXXmlResources[];

// Finds resource `id`. Without a buffer only the size is reported; with one, the resource
// is copied when it fits *size. Writes the resource size on every success; false when the
// resource does not exist or the buffer is too small.
bool LoadXmlResource(int32_t id, void* buffer, size_t* size);

// Loads a resource as text; empty when it does not exist.
LXString LoadXmlResourceText(int32_t id);

// Full path of the file this code was loaded from (the producer library, or the program
// that links the producer code directly).
LXString GetModuleFilePath();

// The library's file version "%u.%u.%u.%u" from its version block.
LXString GetModuleVersionText();
