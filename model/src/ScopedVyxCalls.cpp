/*
 * Installs a call table for the object's lifetime and then puts the previous one back, so scopes
 * must nest.
 */
#include "model/ScopedVyxCalls.h"

#include "CurrentVyxCalls.h"

namespace VYX {

ScopedVyxCalls::ScopedVyxCalls(const VyxCalls& calls) : m_previous(nullptr), m_calls(calls) {
    m_previous = detail::exchangeVyxCalls(&m_calls);
}

ScopedVyxCalls::~ScopedVyxCalls() { detail::exchangeVyxCalls(m_previous); }

}  // namespace VYX
