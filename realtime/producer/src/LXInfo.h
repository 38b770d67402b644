// Copy rules shared by every info query and register read of the producer: the type is
// written when asked for, the needed size always, and the value only into a buffer that
// is large enough.
#pragma once

#include <gentl/gentl.h>

#include <cstddef>
#include <cstdint>

#include "LXString.h"

namespace LXInfo {

GenTL::GC_ERROR Text(const LXString& value, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
GenTL::GC_ERROR Int32(int32_t value, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
GenTL::GC_ERROR UInt32(uint32_t value, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
GenTL::GC_ERROR UInt64(uint64_t value, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
GenTL::GC_ERROR Ptr(const void* value, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
GenTL::GC_ERROR Bool8(bool value, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
GenTL::GC_ERROR SizeT(uint64_t value, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
GenTL::GC_ERROR Block(const void* data, size_t length, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);

// Zeroes the first *size bytes of a caller buffer, as the info queries do before answering.
void ClearBuffer(void* buffer, const size_t* size);

// The start of a module's info answer: false, logged as "<logName> GC_ERR_INVALID_PARAMETER",
// without a type or size to answer in; otherwise the caller's buffer is cleared.
bool Begin(const char* logName, const GenTL::INFO_DATATYPE* type, void* buffer, const size_t* size);

}  // namespace LXInfo
