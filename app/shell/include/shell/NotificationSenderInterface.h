// Message boxes for the operator.
#pragma once

#include "plugin_api/NotificationMessage.h"

class NotificationSenderInterface {
public:
    virtual ~NotificationSenderInterface() = default;
    // Type 0 critical, 1 warning, 2 information (modal, returns when closed); others show nothing.
    virtual void sendNotification(const NotificationMessage& message) = 0;
};
