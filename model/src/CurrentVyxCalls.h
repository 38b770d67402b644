// The switch between the tables vyx() answers with, for ScopedVyxCalls.
#pragma once

#include "model/VyxCalls.h"

namespace VYX::detail {

// Makes `calls` the table in use (null: the library's own functions) and returns the one before.
const VyxCalls* exchangeVyxCalls(const VyxCalls* calls);

}  // namespace VYX::detail
