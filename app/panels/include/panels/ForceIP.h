// The dialog that gives a camera outside the adapter's subnet a new static IP address
// through the GVCP force-IP command, sent by MAC address. It proposes a free address in
// the subnet of the adapter the operator clicks, and reports success only when the
// camera acknowledges the command.
#pragma once

#include <QDialog>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QUdpSocket;

namespace Ui {
class ForceIP;
}

struct NetworkAdapterEntry {
    QString name;
    QString ip;
    QString mask;
    QString status;
};

class ForceIP : public QDialog {
    Q_OBJECT

public:
    // The outside world of the dialog; the defaults ask the system.
    struct Services {
        std::function<QList<NetworkAdapterEntry>()> adapters;  // Ethernet adapters that are up
        std::function<QStringList()> interfaceAddresses;       // every address of every interface
        std::function<QList<QHostAddress>()> hostAddresses;    // IPv4 addresses of the host name
        std::function<int()> random;                           // non-negative
        QHostAddress destination{QHostAddress::Broadcast};
        quint16 port = 3956;
        int ackTimeoutMs = 1000;
    };
    static Services systemServices();

    ForceIP(const quint8 ip[4], const quint8 mac[6], QWidget* parent = nullptr);
    ForceIP(const quint8 ip[4], const quint8 mac[6], Services services, QWidget* parent = nullptr);
    ~ForceIP() override;

    void refreshAdapters();
    void onAdapterClicked();
    const QList<NetworkAdapterEntry>& adapters() const { return m_adapters; }

private slots:
    void set_ip_qt();

private:
    void connectSignals();
    bool waitForAck();

    std::unique_ptr<Ui::ForceIP> m_ui;
    Services m_services;
    QList<NetworkAdapterEntry> m_adapters;
    std::array<quint8, 6> m_mac{};
    QUdpSocket* m_socket = nullptr;
};
