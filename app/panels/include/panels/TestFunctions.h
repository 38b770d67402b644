// A small test dialog for a GigE Vision camera: reads the stream channel packet size
// and offers the fields of an action command (which is not sent). Nothing in the
// application opens it; the opener sets the device handle.
#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>
#include <QString>

#include "vyx/vyxTypes.h"

namespace Ui {
class TestFunctions;
}

class TestFunctions : public QDialog {
    Q_OBJECT

public:
    explicit TestFunctions(QWidget* parent = nullptr);
    ~TestFunctions() override;

    void setDeviceHandle(vyxHandle handle) { m_deviceHandle = handle; }
    vyxHandle deviceHandle() const { return m_deviceHandle; }
    std::uint16_t packetSize() const { return m_packetSize; }

signals:
    void setError(ushort error, QString title_str);

private slots:
    void find_packet_size();
    void action_command();

private:
    std::unique_ptr<Ui::TestFunctions> m_ui;
    vyxHandle m_deviceHandle = 0;
    std::uint16_t m_packetSize = 0;
    std::uint32_t m_deviceKey = 0;
    std::uint32_t m_groupKey = 0;
    std::uint32_t m_groupMask = 0;
    std::uint32_t m_timeOffset = 0;
};
