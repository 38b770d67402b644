/*
 * Registers the container pointer type with Qt once per process, so queued signals can carry it.
 */
#include "model/BaseImageContainer.h"

namespace VYX {

void registerBaseImageContainerPtr() {
    static const int id = qRegisterMetaType<BaseImageContainerPtr>("BaseImageContainerPtr");
    (void)id;
}

}  // namespace VYX
