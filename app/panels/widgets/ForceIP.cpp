/*
 * Dialog that gives a camera a new IPv4 address, mask and gateway by sending one UDP command built
 * from the MAC address it was constructed with. Adapter lists, host addresses and random numbers
 * come through the functions in Services; systemServices fills in the real ones, and the second
 * constructor accepts others. Clicking an adapter row hands its address and mask to proposeAddress
 * and copies the result into the fields. set_ip_qt then checks the fields, binds the socket, sends
 * the command and lets waitForAck decide which message the user sees.
 */
#include "panels/ForceIP.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostInfo>
#include <QIntValidator>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <cstdlib>
#include <set>

#include "panels/DiscoverySetup.h"
#include "panels/ForceIpCommand.h"
#include "ui_ForceIP.h"

namespace {

// Gives an empty string when the file cannot be opened; systemAdapters then keeps the interface's
// own name.
QString sysfsDescription(const QString& interfaceName) {
    // Linux has no adapter description query; the driver's product name stands for it.
    QFile file(QStringLiteral("/sys/class/net/%1/device/label").arg(interfaceName));
    if (file.open(QIODevice::ReadOnly)) return QString::fromUtf8(file.readAll()).trimmed();
    return QString();
}

// Lists only Ethernet interfaces that are both up and running, which is why the status text can be
// fixed as "Connected".
QList<NetworkAdapterEntry> systemAdapters() {
    QList<NetworkAdapterEntry> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.type() != QNetworkInterface::Ethernet) continue;
        if (!(iface.flags() & QNetworkInterface::IsUp) || !(iface.flags() & QNetworkInterface::IsRunning)) continue;
        NetworkAdapterEntry entry{iface.humanReadableName(), QString(), QString(), QStringLiteral("Connected")};
        for (const QNetworkAddressEntry& address : iface.addressEntries()) {
            // IPv6 addresses are passed over. If an interface has several IPv4 addresses the last
            // one stays in the entry, and if it has none, address and mask remain empty strings.
            if (address.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            entry.ip = address.ip().toString();
            entry.mask = address.netmask().toString();
        }
        // The sysfs path is built from the system name, so name() is passed here and not
        // humanReadableName().
        const QString description = sysfsDescription(iface.name());
        if (!description.isEmpty()) entry.name = description;
        out << entry;
    }
    return out;
}

// Unlike systemAdapters this applies no filter: loopback, IPv6 and inactive interfaces are
// included, because onAdapterClicked uses the list as the addresses already taken.
QStringList systemInterfaceAddresses() {
    QStringList out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& address : iface.addressEntries()) out << address.ip().toString();
    }
    return out;
}

// Looks up the machine's own host name, and fromName blocks until the lookup ends.
// onAdapterClicked uses only whether the result is empty.
QList<QHostAddress> systemHostAddresses() {
    QList<QHostAddress> out;
    for (const QHostAddress& a : QHostInfo::fromName(QHostInfo::localHostName()).addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) out << a;
    }
    return out;
}

// The static initialiser seeds the generator on the first call only. Seeding on each call would
// return the same number for all calls within one second, since the seed is the time in seconds.
int systemRandom() {
    static const bool seeded = [] {
        std::srand(static_cast<unsigned>(QDateTime::currentSecsSinceEpoch()));
        return true;
    }();
    Q_UNUSED(seeded);
    return std::rand();
}

}  // namespace

// Fills in only the four functions; destination, port and ackTimeoutMs are not set here.
ForceIP::Services ForceIP::systemServices() {
    Services s;
    s.adapters = &systemAdapters;
    s.interfaceAddresses = &systemInterfaceAddresses;
    s.hostAddresses = &systemHostAddresses;
    s.random = &systemRandom;
    return s;
}

ForceIP::ForceIP(const quint8 ip[4], const quint8 mac[6], QWidget* parent)
    : ForceIP(ip, mac, systemServices(), parent) {}

// The array sizes in the signature are not checked by the compiler, so callers must pass at least
// four and six readable bytes. Both are copied during construction, the address as initial field
// text and the MAC into m_mac, so the buffers need not outlive the call.
ForceIP::ForceIP(const quint8 ip[4], const quint8 mac[6], Services services, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ForceIP>()), m_services(std::move(services)) {
    brindle::panels::initializeDiscovery();
    m_ui->setupUi(this);
    QLineEdit* const ipFields[] = {m_ui->le_IP1, m_ui->le_IP2, m_ui->le_IP3, m_ui->le_IP4};
    QLineEdit* const maskFields[] = {m_ui->le_subnet1, m_ui->le_subnet2, m_ui->le_subnet3, m_ui->le_subnet4};
    QLineEdit* const gatewayFields[] = {m_ui->le_gateway1, m_ui->le_gateway2, m_ui->le_gateway3, m_ui->le_gateway4};
    const char* const masks[] = {"255", "255", "0", "0"};
    for (int i = 0; i < 4; ++i) {
        gatewayFields[i]->setText(QStringLiteral("0"));
        maskFields[i]->setText(QString::fromLatin1(masks[i]));
        ipFields[i]->setText(QString::number(ip[i]));
        // All twelve take 0 to 255; a gateway of 300 would otherwise be sent as 44.
        for (QLineEdit* field : {ipFields[i], maskFields[i], gatewayFields[i]}) {
            // The field is the validator's parent and deletes it.
            field->setValidator(new QIntValidator(0, 255, field));
        }
    }
    m_ui->treeWidget->setColumnCount(4);
    m_ui->treeWidget->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("IP Address"),
                                       QStringLiteral("Subnet Mask"), QStringLiteral("Status")});
    for (int c = 0; c < 4; ++c) m_ui->treeWidget->setColumnWidth(c, 200);
    refreshAdapters();
    for (int i = 0; i < 6; ++i) m_mac[static_cast<std::size_t>(i)] = mac[i];
    connectSignals();
}

ForceIP::~ForceIP() = default;

void ForceIP::connectSignals() {
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_ui->setButton, &QPushButton::clicked, this, &ForceIP::set_ip_qt);
    connect(m_ui->pb_refresh, &QPushButton::clicked, this, &ForceIP::refreshAdapters);
    connect(m_ui->treeWidget, &QTreeWidget::itemClicked, this, &ForceIP::onAdapterClicked);
}

// Runs at construction and again for the refresh button. An unset adapters function counts as an
// empty list. clear() deletes the old items, so no item pointer may be kept across a refresh.
void ForceIP::refreshAdapters() {
    m_adapters = m_services.adapters ? m_services.adapters() : QList<NetworkAdapterEntry>{};
    QTreeWidget* tree = m_ui->treeWidget;
    tree->clear();
    auto* top = new QTreeWidgetItem(tree, {QStringLiteral("Ethernet")});
    for (const NetworkAdapterEntry& entry : m_adapters) {
        auto* row = new QTreeWidgetItem(top, {entry.name, entry.ip, entry.mask, entry.status});
        row->setIcon(0, QIcon(QStringLiteral(":/res/img/icons8-netzwerkkarte-96.png")));
    }
    // The heading must not be selectable: onAdapterClicked reads address and mask from whatever is
    // selected, and the heading has neither.
    top->setFlags(top->flags() & ~Qt::ItemIsSelectable);
    tree->expandAll();
}

// Works from the text of the selected row, so columns 1 and 2 must stay the address and mask
// columns that refreshAdapters fills.
void ForceIP::onAdapterClicked() {
    const QList<QTreeWidgetItem*> rows = m_ui->treeWidget->selectedItems();
    if (rows.isEmpty()) return;
    using brindle::panels::Octets;
    const Octets ip = brindle::panels::splitOctets(rows.first()->text(1));
    const Octets mask = brindle::panels::splitOctets(rows.first()->text(2));
    if ((m_services.hostAddresses ? m_services.hostAddresses() : QList<QHostAddress>{}).isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("No available network adapters"),
                             QStringLiteral("No available network adapter has been found. "));
        return;
    }
    if (mask == Octets{255, 255, 255, 255}) {
        QMessageBox::warning(this, QStringLiteral("Something wrong with the configuration of subnet mask"),
                             QStringLiteral("%1.%2.%3.%4").arg(mask[0]).arg(mask[1]).arg(mask[2]).arg(mask[3]));
        return;
    }
    std::set<std::string> used;
    if (m_services.interfaceAddresses) {
        for (const QString& a : m_services.interfaceAddresses()) used.insert(a.toStdString());
    }
    const auto candidate = brindle::panels::proposeAddress(ip, mask, m_services.random, used);
    // Without a candidate the fields keep what they held, mask included.
    if (!candidate) return;
    QLineEdit* const ipFields[] = {m_ui->le_IP1, m_ui->le_IP2, m_ui->le_IP3, m_ui->le_IP4};
    QLineEdit* const maskFields[] = {m_ui->le_subnet1, m_ui->le_subnet2, m_ui->le_subnet3, m_ui->le_subnet4};
    for (int i = 0; i < 4; ++i) {
        maskFields[i]->setText(QString::number(mask[static_cast<std::size_t>(i)]));
        ipFields[i]->setText(QString::number((*candidate)[static_cast<std::size_t>(i)]));
    }
}

void ForceIP::set_ip_qt() {
    // The validators let "300" stand while it is typed; it must not go out as 44.
    for (QLineEdit* field : findChildren<QLineEdit*>()) {
        // An empty field fails this test as well as "300", since QIntValidator rates both as
        // unfinished input. The return skips close(), so the user can correct the field.
        if (!field->hasAcceptableInput()) {
            QMessageBox::warning(this, QStringLiteral("Failed to update camera IP"),
                                 QStringLiteral("Every field takes a number from 0 to 255."));
            field->setFocus();
            return;
        }
    }
    // Created at the first send and kept for later ones; the dialog as parent deletes it.
    if (!m_socket) m_socket = new QUdpSocket(this);
    // Binding comes before sending so that the answer finds the port open. A socket that is
    // already bound is left alone, because binding it twice fails.
    if (m_socket->state() != QAbstractSocket::BoundState) m_socket->bind(QHostAddress::AnyIPv4, 3956);
    auto octets = [](QLineEdit* a, QLineEdit* b, QLineEdit* c, QLineEdit* d) {
        return brindle::panels::Octets{
            static_cast<std::uint8_t>(a->text().toUInt()), static_cast<std::uint8_t>(b->text().toUInt()),
            static_cast<std::uint8_t>(c->text().toUInt()), static_cast<std::uint8_t>(d->text().toUInt())};
    };
    const auto ip = octets(m_ui->le_IP1, m_ui->le_IP2, m_ui->le_IP3, m_ui->le_IP4);
    const auto mask = octets(m_ui->le_subnet1, m_ui->le_subnet2, m_ui->le_subnet3, m_ui->le_subnet4);
    const auto gateway = octets(m_ui->le_gateway1, m_ui->le_gateway2, m_ui->le_gateway3, m_ui->le_gateway4);
    std::uint8_t command[brindle::panels::kForceIpCommandSize];
    brindle::panels::buildForceIpCommand(command, m_mac, ip, mask, gateway);
    const qint64 sent = m_socket->writeDatagram(reinterpret_cast<const char*>(command), sizeof(command),
                                                m_services.destination, m_services.port);
    // writeDatagram returns -1 on an error, so one comparison covers both a failure and a short
    // send.
    if (sent != static_cast<qint64>(sizeof(command))) {
        QMessageBox::warning(this, QStringLiteral("Failed to update camera IP"),
                             QStringLiteral("The new IP address could not be set"));
    } else if (waitForAck()) {
        QMessageBox::information(this, QStringLiteral("The camera IP was updated successfully"),
                                 QStringLiteral("By next camera discovery, the new IP address will be used"));
    } else {
        QMessageBox::warning(this, QStringLiteral("The camera IP was not confirmed"),
                             QStringLiteral("The command was sent, but no camera confirmed it. Check the MAC "
                                            "address and the network connection, then discover again."));
    }
    // Reached after each send attempt, whether confirmed or not.
    close();
}

// Blocks the calling thread until an acknowledgement arrives or ackTimeoutMs has passed. Datagrams
// that isForceIpAck does not accept are read and dropped, and waiting goes on with the time that
// remains.
bool ForceIP::waitForAck() {
    const QDeadlineTimer deadline(m_services.ackTimeoutMs);
    while (!deadline.hasExpired()) {
        while (m_socket->hasPendingDatagrams()) {
            if (brindle::panels::isForceIpAck(m_socket->receiveDatagram().data())) return true;
        }
        // At least 1 ms is passed because the deadline may run out between the loop test and this
        // call, and a negative time would make waitForReadyRead wait without limit.
        m_socket->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    // A last look at the queue catches a datagram that came in during the final wait, after which
    // the loop ends without reading it. With a timeout of 0 this is the only look.
    while (m_socket->hasPendingDatagrams()) {
        if (brindle::panels::isForceIpAck(m_socket->receiveDatagram().data())) return true;
    }
    return false;
}
