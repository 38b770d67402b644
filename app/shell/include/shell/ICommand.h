// A command the main window keeps per opened camera and runs around its acquisitions.
#pragma once

class CentralDisplay;

namespace Marlo {

// Kinds of device commands (keys of the window's command table).
inline constexpr int kFrameburstCommand = 1;

class ICommand {
public:
    virtual ~ICommand() = default;
    // Called each time an acquisition of the camera starts.
    virtual bool execute() = 0;
    virtual void addDisplay(CentralDisplay* display) = 0;
    virtual void stop() = 0;
};

}  // namespace Marlo
