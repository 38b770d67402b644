#include "VyxCalls.h"

#include <dlfcn.h>

namespace QD::Benchmoor::VYXAPI {

namespace {

template <class R, class... Args>
void bind(std::function<R(Args...)>& member, const char* name, std::vector<std::string>& missing) {
    using Pointer = R (*)(Args...);
    if (void* symbol = ::dlsym(RTLD_DEFAULT, name)) {
        member = reinterpret_cast<Pointer>(symbol);
        return;
    }
    missing.emplace_back(name);
    member = [](Args...) -> R { return static_cast<R>(VYX::NotImplemented); };
}

VyxCalls buildLibraryCalls() {
    VyxCalls calls;
#define BENCHMOOR_VYX_BIND(m, f) bind(calls.m, #f, calls.missing);
    BENCHMOOR_VYX_CALLS(BENCHMOOR_VYX_BIND)
#undef BENCHMOOR_VYX_BIND
    // The one direct reference keeps libVYX.so among the program's needed
    // libraries, so the look-ups above search it.
    calls.init = &::vyxInit;
    return calls;
}

}  // namespace

const VyxCalls& libraryCalls() {
    static const VyxCalls calls = buildLibraryCalls();
    return calls;
}

}  // namespace QD::Benchmoor::VYXAPI
