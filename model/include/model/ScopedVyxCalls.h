// Installs a table of flat VYX functions for its lifetime and restores the previous one.
// Meant for tests; not to be swapped while other threads call into the model.
#pragma once

#include "model/VyxCalls.h"

namespace VYX {

class ScopedVyxCalls {
public:
    explicit ScopedVyxCalls(const VyxCalls& calls);
    ~ScopedVyxCalls();
    ScopedVyxCalls(const ScopedVyxCalls&) = delete;
    ScopedVyxCalls& operator=(const ScopedVyxCalls&) = delete;

private:
    const VyxCalls* m_previous;
    VyxCalls m_calls;
};

}  // namespace VYX
