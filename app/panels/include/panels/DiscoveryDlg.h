// The dialog in which the operator finds cameras and picks the ones to open. The main
// window creates one per discovery request, shows it with open() and, while it handles
// deviceOpened, reads m_deviceInfo, m_accessMode and m_timeout.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "vyx/vyxTypes.h"

class DiscoveryBackground;
class ProducerListData;
class QTreeWidgetItem;

namespace Ui {
class DiscoveryDlg;
}

class DiscoveryDlg : public QDialog {
    Q_OBJECT

public:
    explicit DiscoveryDlg(QWidget* parent = nullptr);
    // Waits for a running discovery to return.
    ~DiscoveryDlg() override;

    // Hands the device at `index` of the library's last device list on through
    // deviceOpened. 1 when handed on, 0 otherwise.
    int openDevice(int index);
    // Device index -> ticked, one entry per device row with a check box.
    const std::map<int, bool>& checkedDevices() const { return m_checkedDevices; }

    // The record of the device being opened, its access mode (2 exclusive, 3 read
    // only) and the discovery time-out of the last run in milliseconds.
    vyxDeviceInfo m_deviceInfo{};
    int m_accessMode = 2;
    int m_timeout = 400;

signals:
    void setError(VYX::vyxErr error, QString title_str);
    void WriteLogD(QString message);
    void runIvelton();
    void deviceOpened(int deviceId);

public slots:
    void SetStatusProgressBar(int cnt);

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void connectSignals();
    // Buttons, connected by pointer: plain members, which the form's connection by name cannot
    // reach, so a click calls each once.
    void on_pBForceIp_clicked();
    void on_selectTLProducer_clicked();
    void openForceIp(const std::array<std::uint8_t, 4>& ip, const std::array<std::uint8_t, 6>& mac);
    void runDiscovery();
    void updateDeviceTree(VYX::vyxErr code, vyxDiscoveryInfo report);
    void addOrRefreshDevice(int index, const vyxDeviceInfo& device);
    // Model and Vendor, which have no width of their own, fit their texts.
    void fitUnsizedColumns();
    // The transport-layer row of the device's producer, added when missing.
    QTreeWidgetItem* transportLayerRow(const vyxDeviceInfo& device);
    // Lists the cameras the last discovery found but does not support, greyed with the
    // reason; drops those no longer found. Gives their number.
    int showUnsupportedDevices();
    void removeVanishedDevices(const vyxDiscoveryInfo& report);
    void rebuildCheckedDevices();
    void addProducerErrorRow(QString title, VYX::vyxErr code, QString message, QString producerPath);
    void checkRealTimeProducers();
    void checkEuresysProducer();
    bool hasWarningRowFor(const QString& producerPath) const;
    bool isIgnoreSubnetSupported() const;
    void updateControls(int index);
    int selectedDeviceIndex() const;
    bool openCheckedDevices();
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onItemDoubleClicked(QTreeWidgetItem* item, int column);
    void onContinuousClicked(bool checked);
    void startTimer(int ms);
    void stopTimer();

    std::unique_ptr<Ui::DiscoveryDlg> m_ui;
    std::shared_ptr<DiscoveryBackground> m_background;
    std::shared_ptr<ProducerListData> m_producerData;
    int m_timerId = 0;
    bool m_timerActive = false;
    std::map<int, bool> m_checkedDevices;
};
