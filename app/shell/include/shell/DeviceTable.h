// The main window's open cameras by device id (the discovery dialog's list index), each
// owned here, and the camera that actions without their own camera argument work on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "vyx/vyxTypes.h"

class QWidget;

namespace Marlo {
class IDevice;
}

class DeviceTable {
public:
    using Map = std::map<std::uint64_t, std::unique_ptr<Marlo::IDevice>>;

    // `dialogParent` parents the dialog of selectActiveDevice.
    explicit DeviceTable(QWidget* dialogParent = nullptr);
    ~DeviceTable();
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    // Keeps the camera already stored under `id` (the new one is deleted) and returns
    // the stored one. The selection becomes the largest id.
    Marlo::IDevice* insertDevice(std::uint64_t id, std::unique_ptr<Marlo::IDevice> device);
    // Deletes the camera, which closes it. The camera has left the table (and the
    // selection moved) before its destructor runs, so handlers of its closing see the
    // table without it.
    void removeDevice(std::uint64_t id);
    // Deletes every camera, in id order, after the table is already empty.
    void clear();

    const Map& devices() const { return m_devices; }
    bool empty() const { return m_devices.empty(); }
    std::size_t size() const { return m_devices.size(); }
    // The cameras in id order, for work that must not walk the table itself.
    std::vector<Marlo::IDevice*> snapshot() const;

    std::uint64_t getSelectedDeviceId() const { return m_selectedId; }
    Marlo::IDevice* getSelectedDevice() const;
    Marlo::IDevice* getDevice(std::uint64_t id) const;
    Marlo::IDevice* findDeviceByHandle(vyxHandle handle) const;
    // The id of the camera with that module handle, if any.
    bool findIdByHandle(vyxHandle handle, std::uint64_t& id) const;
    void selectDeviceByHandle(vyxHandle handle);
    // With two or more cameras the operator picks one; false when the pick is cancelled.
    bool selectActiveDevice();
    // Resets every camera in id order; exceptions pass on.
    void resetAllDevices();
    void updateSelection();

private:
    QWidget* m_dialogParent;
    std::uint64_t m_selectedId = 0;
    Map m_devices;
};
