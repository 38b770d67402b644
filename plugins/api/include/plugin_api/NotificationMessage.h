// A notice a plug-in asks its host to show to the operator (and to log).
#pragma once

#include <cstdint>

#include <QString>

struct NotificationMessage {
    std::int32_t type = 0;  // 0 critical, 1 warning, 2 information
    QString title;
    QString text;
};
