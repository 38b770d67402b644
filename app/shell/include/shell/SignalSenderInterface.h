// Reference generation and file transfer between the PC and a camera.
#pragma once

#include <cstdint>

#include <QString>

class SignalSenderInterface {
public:
    virtual ~SignalSenderInterface() = default;
    // 1 DSNU, 2 PRNU.
    virtual void createFlatFieldReference(int type) = 0;
    // Blocking; the outcome is shown to the operator, not returned.
    virtual void uploadFileToDevice(QString filePath, QString fileType, std::uint64_t deviceId) = 0;
    virtual void downloadFileFromDevice(QString filePath, QString fileType, std::uint64_t deviceId) = 0;
};
