// The force-IP command, the address proposals and the dialog. The process runs in a
// network namespace of its own (loopback only), so no datagram leaves it.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QValidator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gev/gev.h>
#include <netns.h>
#include <stage.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "panels/ForceIP.h"
#include "panels/ForceIpCommand.h"

using brindle::panels::MacBytes;
using brindle::panels::Octets;
using brindle::qttest::child;
using Bytes = std::vector<int>;
// Qt's data tables store their cells as QVariant, so both types must be declared as metatypes,
// outside any namespace, before addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(Octets)
Q_DECLARE_METATYPE(Bytes)

namespace {

// The address the dialogs start from. dialogFieldsAndProposal() expects it in the IP fields until
// an adapter is picked, and its first octet is the 192 looked for at byte 28 of the command.
const quint8 kIp[4] = {192, 168, 7, 21};
// Shared by the dialogs and FakeCamera::serve(), which compares it with bytes 10 to 15 of what it
// receives. If the two sides differed, the camera would stay silent.
const quint8 kMac[6] = {0x00, 0x0c, 0xdf, 0x01, 0x02, 0x03};

// Answers FORCEIP_CMD for its MAC with FORCEIP_ACK, like a camera; silent otherwise.
class FakeCamera {
public:
    // Binds to loopback with port 0, so the kernel picks a free port and test programs running
    // side by side do not collide. The answers flag only controls the reply: a silent camera still
    // records what it was sent.
    explicit FakeCamera(bool answers) : m_answers(answers) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        // The port chosen by bind() is known only to the socket, so it is read back here for
        // port().
        socklen_t len = sizeof(a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // 50000 microseconds, that is 50 ms. Without a receive timeout the thread would sit in
        // recvfrom() and not see m_stop when no datagram arrives.
        timeval tv{0, 50000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        // Started last, because serve() uses the socket, its timeout and the other members
        // straight away.
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: raise the flag, wait for the thread, then close. Closing first would
    // leave serve() reading a descriptor that is gone. With no traffic the join takes at most
    // about one receive timeout.
    ~FakeCamera() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    // Returns a copy made under the lock, since the serving thread may be filling the vector at
    // the same moment. An empty result means that nothing has been recorded so far.
    std::vector<std::uint8_t> received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void serve() {
        while (!m_stop) {
            std::uint8_t buf[128];
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const ssize_t n = ::recvfrom(m_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A timeout gives -1 and an empty datagram gives 0. Both go back to the loop
            // condition, where m_stop is checked.
            if (n <= 0) continue;
            {
                std::lock_guard lock(m_mutex);
                // Only the first datagram is kept, so a repeated command cannot change what the
                // test inspects. It is stored before the filter below, which lets the tests
                // examine commands that get no answer.
                if (m_received.empty()) m_received.assign(buf, buf + n);
            }
            // A reply needs the full 64 bytes and this camera's MAC at offset 10, the place
            // commandLayout() checks in the builder.
            if (!m_answers || n != 64 || std::memcmp(buf + 10, kMac, 6) != 0) continue;
            // Status 0, answer 0x0005, length 0 and id 1: the same eight bytes as the accepted row
            // of acknowledge_data().
            const std::uint8_t ack[8] = {0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01};
            ::sendto(m_fd, ack, sizeof(ack), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    bool m_answers;
    int m_fd = -1;
    quint16 m_port = 0;
    // Written by the destructor's thread and read by the serving thread, hence atomic.
    std::atomic<bool> m_stop{false};
    // Mutable so that the const received() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_received;  // the first datagram
    std::thread m_thread;
};

// Replaces the machine's adapters, addresses and random source with fixed values, so that
// proposals can be predicted. Tests override single members of the result before they build the
// dialog.
ForceIP::Services testServices(std::vector<int> randoms = {}) {
    ForceIP::Services s;
    s.adapters = [] {
        // The order counts: the tests pick adapters by child index 0, 1 and 2. The mask of eth-c
        // leaves no free bit, which makes it the row that must be refused.
        return QList<NetworkAdapterEntry>{{"eth-a", "192.168.7.5", "255.255.255.0", "Connected"},
                                          {"eth-b", "10.1.10.7", "255.255.254.0", "Connected"},
                                          {"eth-c", "10.2.3.4", "255.255.255.255", "Connected"}};
    };
    s.interfaceAddresses = [] { return QStringList{"192.168.7.5", "10.1.10.7", "127.0.0.1"}; };
    s.hostAddresses = [] { return QList<QHostAddress>{QHostAddress("192.168.7.5")}; };
    // The position lives behind a shared pointer so that copies of the callback continue one
    // sequence instead of each starting again at the first number.
    auto next = std::make_shared<std::size_t>(0);
    // Without a list each draw is 7. With one, the numbers are used in turn and start over at the
    // end: {0, 9} gives 0, 9, 0, 9.
    s.random = [randoms, next] { return randoms.empty() ? 7 : randoms[(*next)++ % randoms.size()]; };
    // Loopback, where FakeCamera listens. The port is left alone here, so tests with a FakeCamera
    // must set it from port().
    s.destination = QHostAddress::LocalHost;
    return s;
}

// Relies on the naming scheme of the four edits: the prefix "le_IP" reads le_IP1 to le_IP4, in
// that order.
QStringList fields(QWidget* dialog, const QString& prefix) {
    QStringList out;
    for (int i = 1; i <= 4; ++i) out << child<QLineEdit>(dialog, prefix + QString::number(i))->text();
    return out;
}

}  // namespace

class ForceIpTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void commandLayout() {
        std::uint8_t buffer[64];
        // Filled with a value other than zero, so a reserved byte that the builder fails to clear
        // shows up in the comparison of all 64 bytes.
        std::memset(buffer, 0xEE, sizeof(buffer));
        brindle::panels::buildForceIpCommand(buffer, MacBytes{1, 2, 3, 4, 5, 6}, Octets{10, 0, 0, 9},
                                             Octets{255, 255, 0, 0}, Octets{10, 0, 0, 1});
        // The length 0x0038 is 56, the bytes after the 8-byte header: 8 + 56 = 64. Elements
        // without an initializer are zero, which is what the gaps between the fields must hold.
        std::uint8_t expected[64] = {0x42, 0x01, 0x00, 0x04, 0x00, 0x38, 0x00, 0x01};
        const std::uint8_t mac[] = {1, 2, 3, 4, 5, 6};
        std::memcpy(expected + 10, mac, 6);
        const std::uint8_t ip[] = {10, 0, 0, 9}, mask[] = {255, 255, 0, 0}, gw[] = {10, 0, 0, 1};
        // Each address fills the last four bytes of a 16-byte slot: 16 + 12 = 28 for the IP, 32 +
        // 12 = 44 for the mask and 48 + 12 = 60 for the gateway.
        std::memcpy(expected + 28, ip, 4);
        std::memcpy(expected + 44, mask, 4);
        std::memcpy(expected + 60, gw, 4);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), 64), QByteArray(reinterpret_cast<char*>(expected), 64));
    }

    void acknowledge_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("ack");
        // The one accepted datagram. Each row below departs from it in one respect: the status,
        // the answer code, the request id or the length.
        QTest::newRow("ack") << QByteArray::fromHex("0000000500000001") << true;
        QTest::newRow("error status") << QByteArray::fromHex("8001000500000001") << false;
        QTest::newRow("other answer") << QByteArray::fromHex("0000008100000001") << false;
        QTest::newRow("other request") << QByteArray::fromHex("0000000500000002") << false;
        QTest::newRow("short") << QByteArray::fromHex("00000005") << false;
    }
    void acknowledge() {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, ack);
        QCOMPARE(brindle::panels::isForceIpAck(datagram), ack);
    }

    // Each row lists the raw numbers drawn and the address they must lead to. Numbers above 255
    // are reduced to an octet: 511 becomes 255, 300 becomes 44 and 513 becomes 1. In the /23 rows
    // the third octet counts up from the adapter's own 10, so a draw of 0 gives 10 and 245 gives
    // 255.
    void proposals_data() {
        QTest::addColumn<Octets>("adapter");
        QTest::addColumn<Octets>("mask");
        QTest::addColumn<Bytes>("randoms");
        QTest::addColumn<Octets>("expected");
        QTest::newRow("/24, last octet free")
            << Octets{192, 168, 7, 5} << Octets{255, 255, 255, 0} << Bytes{511} << Octets{192, 168, 7, 255};
        QTest::newRow("/24, used address drawn again")
            << Octets{192, 168, 7, 9} << Octets{255, 255, 255, 0} << Bytes{5, 256 + 6} << Octets{192, 168, 7, 6};
        QTest::newRow("/16, two octets free")
            << Octets{169, 254, 3, 4} << Octets{255, 255, 0, 0} << Bytes{300, 513} << Octets{169, 254, 44, 1};
        QTest::newRow("/23 from the adapter's octet 10")
            << Octets{10, 1, 10, 7} << Octets{255, 255, 254, 0} << Bytes{0, 9} << Octets{10, 1, 10, 9};
        QTest::newRow("/23, top of the range")
            << Octets{10, 1, 10, 7} << Octets{255, 255, 254, 0} << Bytes{245, 3} << Octets{10, 1, 255, 3};
    }
    void proposals() {
        QFETCH(Octets, adapter);
        QFETCH(Octets, mask);
        QFETCH(Bytes, randoms);
        QFETCH(Octets, expected);
        // Counts the draws across calls of the lambda. The modulo repeats the row's numbers if
        // more are asked for than it lists.
        std::size_t next = 0;
        const auto proposal = brindle::panels::proposeAddress(
            adapter, mask, [&] { return randoms[next++ % randoms.size()]; }, {"192.168.7.5"});
        // Checked first, because the next line dereferences the optional.
        QVERIFY(proposal);
        QVERIFY(*proposal == expected);
    }

    // Both cases must give an empty optional: a mask with no free bit, and a constant draw of 1
    // that keeps producing the taken 10.0.0.1.
    void noProposal() {
        QVERIFY(!brindle::panels::proposeAddress({10, 0, 0, 1}, {255, 255, 255, 255}, [] { return 1; }, {}));
        // Every candidate taken: gives up instead of drawing for ever.
        QVERIFY(!brindle::panels::proposeAddress({10, 0, 0, 1}, {255, 255, 255, 0}, [] { return 1; }, {"10.0.0.1"}));
    }

    void dialogFieldsAndProposal() {
        // The draws 0 and 9 matter once eth-b is picked: third octet 10 + 0, last octet 9.
        ForceIP dialog(kIp, kMac, testServices({0, 9}));
        QCOMPARE(fields(&dialog, "le_IP"), (QStringList{"192", "168", "7", "21"}));
        QCOMPARE(fields(&dialog, "le_subnet"), (QStringList{"255", "255", "0", "0"}));
        QCOMPARE(fields(&dialog, "le_gateway"), (QStringList{"0", "0", "0", "0"}));
        // Takes one field from each group, at different positions. The text only has to be
        // something other than Acceptable, so Intermediate passes too.
        for (const QString& name : {"le_IP1", "le_subnet2", "le_gateway3"}) {
            QString text = "300";
            int pos = 0;
            QVERIFY(child<QLineEdit>(&dialog, name)->validator()->validate(text, pos) != QValidator::Acceptable);
        }
        auto* tree = child<QTreeWidget>(&dialog, "treeWidget");
        QCOMPARE(tree->topLevelItem(0)->childCount(), 3);

        // The "Ethernet" row is not selectable: nothing highlighted, nothing proposed.
        tree->topLevelItem(0)->setSelected(true);
        dialog.onAdapterClicked();
        QCOMPARE(fields(&dialog, "le_IP"), (QStringList{"192", "168", "7", "21"}));

        tree->topLevelItem(0)->child(1)->setSelected(true);
        dialog.onAdapterClicked();
        QCOMPARE(fields(&dialog, "le_subnet"), (QStringList{"255", "255", "254", "0"}));
        QCOMPARE(fields(&dialog, "le_IP"), (QStringList{"10", "1", "10", "9"}));

        dialog.resize(800, 600);
        dialog.show();
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "panels", "force_ip_dialog").isEmpty());

        brindle::qttest::ModalResponder responder;
        // Drops eth-b from the selection, so that eth-c is the only highlighted row when the slot
        // runs.
        tree->clearSelection();
        tree->topLevelItem(0)->child(2)->setSelected(true);
        dialog.onAdapterClicked();
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().last().title, QString("Something wrong with the configuration of subnet mask"));
        QCOMPARE(responder.seen().last().text, QString("255.255.255.255"));
        // The refused adapter must leave the earlier proposal in place.
        QCOMPARE(fields(&dialog, "le_IP"), (QStringList{"10", "1", "10", "9"}));
    }

    void noHostAddressIsReported() {
        auto services = testServices();
        // The adapter list stays filled and eth-a is selected below, so the empty host address
        // list is the one thing that can cause the report.
        services.hostAddresses = [] { return QList<QHostAddress>{}; };
        ForceIP dialog(kIp, kMac, services);
        brindle::qttest::ModalResponder responder;
        child<QTreeWidget>(&dialog, "treeWidget")->topLevelItem(0)->child(0)->setSelected(true);
        dialog.onAdapterClicked();
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().last().title, QString("No available network adapters"));
    }

    void outOfRangeFieldIsNotSent() {
        if (!gevtest::privateNetwork()) QSKIP("needs a private network namespace");
        // This camera would answer, so a command sent by mistake would be both recorded and
        // acknowledged.
        FakeCamera camera(true);
        auto services = testServices();
        services.port = camera.port();
        ForceIP dialog(kIp, kMac, services);
        dialog.show();
        auto* gateway = child<QLineEdit>(&dialog, "le_gateway4");
        gateway->clear();
        // Typed rather than set with setText(), because typed keys pass through the validator.
        // That 300 stays in the field shows the validator does not reject it outright, so the
        // check has to happen on the button.
        QTest::keyClicks(gateway, "300");
        QCOMPARE(gateway->text(), QString("300"));
        brindle::qttest::ModalResponder responder;
        child<QPushButton>(&dialog, "setButton")->click();
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().text, QString("Every field takes a number from 0 to 255."));
        QVERIFY(dialog.isVisible());
        QVERIFY(camera.received().empty());
    }

    // Success only on the camera's acknowledge.
    void sendWaitsForTheAcknowledge_data() {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("title");
        QTest::newRow("camera acknowledges") << true << "The camera IP was updated successfully";
        QTest::newRow("camera ignores it") << false << "The camera IP was not confirmed";
    }
    void sendWaitsForTheAcknowledge() {
        if (!gevtest::privateNetwork())
            QSKIP(
                qPrintable("needs a private network namespace: " + QString::fromStdString(gevtest::networkProblem())));
        QFETCH(bool, answers);
        QFETCH(QString, title);
        FakeCamera camera(answers);
        auto services = testServices();
        services.port = camera.port();
        // Created with new because WA_DeleteOnClose makes Qt delete the dialog when it closes,
        // which must not happen to an object on the stack.
        auto* dialog = new ForceIP(kIp, kMac, services);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        child<QLineEdit>(dialog, "le_gateway1")->setText("192");
        brindle::qttest::ModalResponder responder;
        child<QPushButton>(dialog, "setButton")->click();
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().title, title);
        const auto sent = camera.received();
        // The size comes first, since the lines below index into the vector.
        QCOMPARE(int(sent.size()), 64);
        QCOMPARE(sent[28], std::uint8_t(192));
        QCOMPARE(sent[60], std::uint8_t(192));
        // Byte 47 is the last octet of the mask that starts at 44, a 0 from the default
        // 255.255.0.0.
        QCOMPARE(sent[47], std::uint8_t(0));
    }

    // Real cameras in this namespace: the emulator answers a FORCEIP naming its MAC,
    // Aravis's fake camera ignores the command.
    void realCameras_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("title");
        QTest::newRow("gev-emulator") << QString(EMULATOR_PROGRAM) << "The camera IP was updated successfully";
        QTest::newRow("arv-fake-gv-camera-0.8")
            << QString("arv-fake-gv-camera-0.8") << "The camera IP was not confirmed";
    }
    void realCameras() {
        if (!gevtest::privateNetwork())
            QSKIP(
                qPrintable("needs a private network namespace: " + QString::fromStdString(gevtest::networkProblem())));
        QFETCH(QString, program);
        QFETCH(QString, title);
        const std::uint32_t ip = 0x7F00000C;
        QVERIFY(gevtest::addLoopbackAddress(ip));
        // Declared before the camera, so it is destroyed after it and the folder outlives the
        // handle whose log it holds.
        QTemporaryDir logs;
        const std::vector<std::string> argv =
            program.contains("arv-fake")
                ? std::vector<std::string>{program.toStdString(), "-i", e2e::ipText(ip), "-s", "FIPFAKE1"}
                : std::vector<std::string>{program.toStdString(), "--ip", e2e::ipText(ip), "--serial", "FIPEMU01"};
        auto camera = e2e::startCamera(argv, ip, std::filesystem::path(logs.path().toStdString()) / "camera.log");
        QVERIFY(camera);
        gev::DiscoveryOptions options;
        // Only the camera's own address is asked, so whatever is found there is the program just
        // started.
        options.broadcast = false;
        options.unicastTargets = {ip};
        options.timeoutMs = 2000;
        std::vector<gev::DeviceInfo> found;
        // Up to five searches with a 2000 ms timeout each, ending at the first one that finds a
        // device.
        for (int attempt = 0; attempt < 5 && found.empty(); ++attempt) found = gev::discover(options);
        QVERIFY(!found.empty());
        quint8 mac[6];
        // The command has to name the MAC the program reports for itself. With kMac even the
        // emulator would not answer.
        std::memcpy(mac, found.front().data.mac.data(), 6);

        auto services = testServices();
        // Only the destination changes. The port keeps the default of Services, unlike in the
        // tests with a FakeCamera.
        services.destination = QHostAddress(ip);
        auto* dialog = new ForceIP(kIp, mac, services);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        child<QLineEdit>(dialog, "le_gateway1")->setText("192");
        brindle::qttest::ModalResponder responder;
        child<QPushButton>(dialog, "setButton")->click();
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().title, title);
        delete dialog;
    }
};

QTEST_MAIN(ForceIpTest)
#include "force_ip_test.moc"
