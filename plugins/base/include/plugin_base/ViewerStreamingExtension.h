// The extension of a page plug-in that is also an image receiver by its type
// (the host's StreamingInterface); whether it registers as one is the plug-in's.
#pragma once

#include "plugin_api/StreamingInterface.h"
#include "plugin_base/PageExtension.h"

class ViewerStreamingExtension : public PageExtension, public StreamingInterface {
public:
    using PageExtension::PageExtension;
};
