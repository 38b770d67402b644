// An interface module (the network adapter a camera is reached through) kept by a module of its
// level; InterfaceModuleInterface, its empty interface, has no other implementation and stays here.
#pragma once

#include <string>

#include "model/ModuleForwarder.h"

namespace VYX {

class InterfaceModuleInterface : public ModuleInterface {};

class InterfaceBase : public ModuleForwarder<InterfaceModuleInterface> {
public:
    explicit InterfaceBase(std::string name);
};

}  // namespace VYX
