// Visibility of the types shared by the application and its page plug-ins.
#pragma once

// The project builds with hidden visibility; a plug-in's dynamic_cast of the host and
// Qt's interface casts need one type identity across program and plug-ins.
#define BRINDLE_PLUGIN_API __attribute__((visibility("default")))
