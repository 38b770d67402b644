// A system module (the transport layer) kept by a module of its level; SystemInterface, its empty
// interface, has no other implementation and stays here.
#pragma once

#include <string>

#include "model/ModuleForwarder.h"

namespace VYX {

class SystemInterface : public ModuleInterface {};

class SystemBase : public ModuleForwarder<SystemInterface> {
public:
    explicit SystemBase(std::string name);
};

}  // namespace VYX
