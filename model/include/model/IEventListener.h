// What a module calls when one of its events fires.
#pragma once

#include "vyx/vyxTypes.h"

namespace VYX {

class ModuleInterface;

// Opaque to the model: handed back to the listener unchanged.
struct CallbackUserData;

class IEventListener {
public:
    virtual ~IEventListener() = default;
    virtual void onEvent(vyxEventType type, ModuleInterface* module, CallbackUserData* userData) = 0;
};

}  // namespace VYX
