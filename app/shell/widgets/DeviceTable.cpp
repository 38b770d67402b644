/*
 * Owns the devices in a map keyed by id and tracks which one is selected. Insertion and removal
 * both re-run updateSelection, which picks the last key, while a handle or the selection dialog
 * can move the choice to another entry. Lookups hand out raw pointers to objects the table still
 * owns, so they are valid only until the entry is removed or cleared.
 */
#include "shell/DeviceTable.h"

#include <brindle/log/log.h>

#include "model/qt/IDevice.h"
#include "panels/SelectActiveDevice.h"

DeviceTable::DeviceTable(QWidget* dialogParent) : m_dialogParent(dialogParent) {}

DeviceTable::~DeviceTable() { clear(); }

Marlo::IDevice* DeviceTable::insertDevice(std::uint64_t id, std::unique_ptr<Marlo::IDevice> device) {
    auto [it, inserted] = m_devices.try_emplace(id, nullptr);
    // A listed id keeps its first object: with 5 already present, a second device for 5 leaves the
    // stored one in place and returns it.
    if (inserted) it->second = std::move(device);
    Marlo::IDevice* stored = it->second.get();
    updateSelection();
    // A second object for a listed id goes here, after the table is settled.
    device.reset();
    return stored;
}

void DeviceTable::removeDevice(std::uint64_t id) {
    auto node = m_devices.extract(id);
    if (node.empty()) return;
    // Selection moves on before the device is destroyed, so code run by its destructor sees a
    // table without it.
    updateSelection();
    node.mapped().reset();
}

void DeviceTable::clear() {
    Map leaving;
    leaving.swap(m_devices);
    m_selectedId = 0;
    for (auto& [id, device] : leaving) device.reset();
}

std::vector<Marlo::IDevice*> DeviceTable::snapshot() const {
    std::vector<Marlo::IDevice*> cameras;
    cameras.reserve(m_devices.size());
    for (const auto& [id, device] : m_devices) cameras.push_back(device.get());
    return cameras;
}

Marlo::IDevice* DeviceTable::getSelectedDevice() const { return getDevice(m_selectedId); }

Marlo::IDevice* DeviceTable::getDevice(std::uint64_t id) const {
    const auto it = m_devices.find(id);
    return it != m_devices.end() ? it->second.get() : nullptr;
}

bool DeviceTable::findIdByHandle(vyxHandle handle, std::uint64_t& id) const {
    for (const auto& [key, device] : m_devices) {
        if (device && device->VYX::Camera::nativeHandle() == handle) {
            id = key;
            return true;
        }
    }
    return false;
}

Marlo::IDevice* DeviceTable::findDeviceByHandle(vyxHandle handle) const {
    std::uint64_t id = 0;
    return findIdByHandle(handle, id) ? getDevice(id) : nullptr;
}

void DeviceTable::selectDeviceByHandle(vyxHandle handle) {
    std::uint64_t id = 0;
    if (findIdByHandle(handle, id)) m_selectedId = id;
}

bool DeviceTable::selectActiveDevice() {
    // With fewer than two devices there is nothing to pick, so true does not promise a selected
    // device and callers must check for null. Only cancelling the dialog gives false.
    if (m_devices.size() < 2) return true;
    std::map<std::uint64_t, Marlo::IDevice*> cameras;
    for (const auto& [id, device] : m_devices) cameras.emplace(id, device.get());
    const auto dialog = std::make_unique<Marlo::SelectActiveDevice>(cameras, m_selectedId, m_dialogParent);
    if (dialog->exec() != QDialog::Accepted) return false;
    const QByteArray serial = dialog->getSelectedDevice().toUtf8();
    for (const auto& [id, device] : m_devices) {
        if (serial == QByteArray(device->getDeviceInfo().serialNumber)) {
            selectDeviceByHandle(device->VYX::Camera::nativeHandle());
            return true;
        }
    }
    BLOG_ERROR_TAG("DeviceTable::selectActiveDevice")
        << "Failed to set the selected device to update required properties! ";
    return true;
}

void DeviceTable::resetAllDevices() {
    for (Marlo::IDevice* device : snapshot()) device->reset();
}

// Ids 3 and 9 give 9, even when 3 was inserted last; an empty table gives 0.
void DeviceTable::updateSelection() { m_selectedId = m_devices.empty() ? 0 : m_devices.rbegin()->first; }
