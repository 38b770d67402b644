// The adapter search and the system queries behind it.
#include "AdapterSearch.h"
#include "FakeSystem.h"
#include "adapterlist/adapterlist.h"
#include "brindle/os/registry.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace ivelton;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, because ofstream does not. The stream is a temporary, so the
// text is flushed and the file closed before put returns and a search can read it.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

QStringList texts(const QList<AdapterRow>& rows) {
    QStringList out;
    for (const AdapterRow& r : rows) out << r.text;
    return out;
}

QStringList names(const QList<AdapterRow>& rows) {
    QStringList out;
    for (const AdapterRow& r : rows) out << r.deviceName;
    return out;
}

}  // namespace

// Runs the search against the fake machine and the system queries against a made-up sysfs tree, a
// registry file of the test's own or, in two tests, the real back ends. The temporary folder is
// shared by all tests, while the adapter list in it is renewed for each run.
class SearchTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    fs::path m_list;
    // Optional so that the override can start in init and end in cleanup; resetting it puts the
    // variable's former value back.
    std::optional<fake::ScopedEnv> m_env;

private slots:
    // Qt Test calls this before each test function and each data row. Removing the folder keeps a
    // list written by one run out of the next, and also clears the folder that the "list
    // unreadable" row puts in the file's place.
    void init() {
        m_list = fs::path(m_dir.path().toStdString()) / "Marlo2" / "kithara_config.txt";
        fs::remove_all(m_list.parent_path());
        m_env.emplace(brindle::adapterlist::kFileEnv, m_list.string());
    }
    void cleanup() { m_env.reset(); }

    void parsePciLocation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("port");
        // The slot is the first number (bus) and the port the third (function); the device number
        // is not used. Exactly three numbers are needed, so two or four leave both values at -1.
        QTest::newRow("usual") << "PCI bus 5, device 0, function 1" << true << 5 << 1;
        QTest::newRow("two digits") << "PCI bus 12, device 0, function 3" << true << 12 << 3;
        QTest::newRow("two numbers") << "PCI bus 12, device 0" << false << -1 << -1;
        QTest::newRow("four numbers") << "PCI bus 1, device 2, function 3, 4" << false << -1 << -1;
        QTest::newRow("empty") << "" << false << -1 << -1;
        // The range check concerns just the number asked for: the bus does not fit an int and
        // leaves the slot at -1, yet the port is still read as 1.
        QTest::newRow("slot too large") << "PCI bus 99999999999, device 0, function 1" << false << -1 << 1;
    }
    void parsePciLocation() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, slot);
        QFETCH(int, port);
        int s = -1, p = -1;
        // The namespace has to be spelled out, since the test method of the same name hides the
        // free function. Starting from -1 shows whether a failed parse left the output alone.
        QCOMPARE(ivelton::parsePciLocation(text.toStdString(), 0, s), ok);
        ivelton::parsePciLocation(text.toStdString(), 2, p);
        QCOMPARE(s, slot);
        QCOMPARE(p, port);
    }

    void locationFromPciAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        QTest::newRow("domain") << "0000:05:00.1"
                                << "PCI bus 5, device 0, function 1";
        // PCI addresses are hexadecimal while the location text is decimal: 0a becomes 10 and 1f
        // becomes 31.
        QTest::newRow("hex bus") << "0000:0a:1f.3"
                                 << "PCI bus 10, device 31, function 3";
        QTest::newRow("no domain") << "03:00.0"
                                   << "PCI bus 3, device 0, function 0";
        QTest::newRow("not pci") << "usb1-1"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void locationFromPciAddress() {
        QFETCH(QString, address);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(locationTextFromPciAddress(address.toStdString())), text);
    }

    // A sysfs tree as the kernel lays it out: the interface's device link points
    // into the PCI device folder, whose subsystem link names the bus.
    void sysfsLocation() {
        // eth7 leads to a PCI device and usb0 to a USB one, so that the subsystem link is what
        // tells them apart. The folders have to exist before the links that name them.
        const fs::path root = fs::path(m_dir.path().toStdString()) / "sys";
        fs::create_directories(root / "devices/pci0000:00/0000:0c:00.3");
        fs::create_directories(root / "bus/pci");
        fs::create_directories(root / "devices/usb1/1-1");
        fs::create_directories(root / "bus/usb");
        fs::create_directory_symlink(root / "bus/pci", root / "devices/pci0000:00/0000:0c:00.3/subsystem");
        fs::create_directory_symlink(root / "bus/usb", root / "devices/usb1/1-1/subsystem");
        fs::create_directories(root / "class/net/eth7");
        fs::create_directories(root / "class/net/usb0");
        fs::create_directory_symlink(root / "devices/pci0000:00/0000:0c:00.3", root / "class/net/eth7/device");
        fs::create_directory_symlink(root / "devices/usb1/1-1", root / "class/net/usb0/device");

        GevSystemAdapters system(root.string());
        QCOMPARE(QString::fromStdString(system.locationText("eth7")), QString("PCI bus 12, device 0, function 3"));
        QCOMPARE(QString::fromStdString(system.locationText("usb0")), QString());
        QCOMPARE(QString::fromStdString(system.locationText("missing")), QString());
        // Followed as a path, this would reach the existing eth7 folder, so an empty answer shows
        // that the slash alone rules the name out.
        QCOMPARE(QString::fromStdString(system.locationText("../net/eth7")), QString());

        // The lookup goes by the description, "eth7", as the tree holds nothing called "NET#7".
        // Slot and port start at -1 and are filled from 0000:0c:00.3, where hexadecimal 0c gives
        // 12.
        AdapterRecord r{"NET#7", "eth7", "port", -1, -1, 0, 0};
        addPciLocation(system, r);
        QCOMPARE(QString::fromStdString(r.description), QString("eth7. PCI Slot: 12, Port: 3"));
        QCOMPARE(r.pciSlot, 12);
        QCOMPARE(r.pciPort, 3);
    }

    // The loopback interface is always there and is never an Ethernet adapter.
    void realAdaptersLeaveOutLoopback() {
        // Reads the real /sys, so the outcome depends on the machine; result 0 needs at least one
        // adapter, which loopback provides.
        GevSystemAdapters system;
        std::vector<OsAdapter> list;
        QCOMPARE(system.ipv4Adapters(list), 0);
        for (const OsAdapter& a : list)
            if (a.description == "lo") QVERIFY(!a.ethernet);
    }

    void kitInstalledFollowsTheRegistryStore() {
        const std::string file = (fs::path(m_dir.path().toStdString()) / "registry.reg").string();
        // Must be set before the first openDefault, so that the store is this test's file and not
        // the user's own.
        fake::ScopedEnv env(brindle::os::kRegistryFileEnv, file);
        QVERIFY(!registryNamesKitDriver());
        // A value that exists but is empty still counts as not installed; a non-empty path is what
        // turns the answer to true.
        brindle::os::RegistryStore::openDefault().writeString(kKitServiceKey, kKitServiceValue, "");
        QVERIFY(!registryNamesKitDriver());
        brindle::os::RegistryStore::openDefault().writeString(kKitServiceKey, kKitServiceValue,
                                                              "/lib/modules/corsivane.ko");
        QVERIFY(registryNamesKitDriver());
    }

    void localAdapters() {
        fake::Machine m;
        // eth8 is up at 100 Mbit/s and has no known location, so it is listed by its bare name.
        // eth9 differs in being down and is left out, as is eth2. eth1 drops out for its 10 Gbit/s
        // and lo for not being Ethernet.
        m.system->adapters.push_back({"eth8", true, true, 100'000'000});
        m.system->adapters.push_back({"eth9", true, false, 100'000'000});
        QStringList list;
        QCOMPARE(collectLocalAdapters(*m.system, list), 0);
        // Up and slower than 10 Gbit/s: the system's own ports.
        QCOMPARE(list, QStringList({"eth0. PCI Slot: 1, Port: 0", "eth8"}));

        // 1 means link up, 0 link down and -1 no such Ethernet adapter. eth3 has a location but is
        // missing from the system's list, lo is not Ethernet, and "ETH1" shows that case matters.
        QCOMPARE(localAdapterState(*m.system, "eth1"), 1);
        QCOMPARE(localAdapterState(*m.system, "eth2"), 0);
        QCOMPARE(localAdapterState(*m.system, "eth3"), -1);
        QCOMPARE(localAdapterState(*m.system, "lo"), -1);
        QCOMPARE(localAdapterState(*m.system, "ETH1"), -1);

        // Each failure code is passed through unchanged with the list left empty, while the state
        // query turns it into -1.
        for (int code : {1, 2, 99}) {
            m.system->code = code;
            QStringList none;
            QCOMPARE(collectLocalAdapters(*m.system, none), code);
            QVERIFY(none.isEmpty());
            QCOMPARE(localAdapterState(*m.system, "eth1"), -1);
        }
    }

    void searchWithSavedLinks() {
        // Names on a line are separated by semicolons: one name makes a single link, two a dual
        // link, and three neither. NET#9 is unknown to the fake kit.
        put(m_list, "NET#1\nNET#2;NET#3\nNET#4;NET#9;NET#5\n\n");
        fake::Machine m;
        const KitharaSearchResults r = searchKitharaAdapters(m.context());
        QCOMPARE(r.errorText, QString());
        // Six kit adapters come first, then the six saved names in file order, making twelve rows.
        // Adapters found both ways appear twice, and NET#9 falls back to its own name.
        QCOMPARE(texts(r.availableAdapters),
                 QStringList({"eth0. PCI Slot: 1, Port: 0", "eth1. PCI Slot: 3, Port: 0", "eth2. PCI Slot: 3, Port: 1",
                              "eth3. PCI Slot: 4, Port: 0", "eth4. PCI Slot: 4, Port: 1", "usb0",
                              // then the adapters of the saved entries, the three-name line included
                              "eth1. PCI Slot: 3, Port: 0", "eth2. PCI Slot: 3, Port: 1", "eth3. PCI Slot: 4, Port: 0",
                              "eth4. PCI Slot: 4, Port: 1", "NET#9", "usb0"}));
        QCOMPARE(names(r.availableAdapters).mid(6),
                 QStringList({"NET#1", "NET#2", "NET#3", "NET#4", "NET#9", "NET#5"}));
        QCOMPARE(r.availableAdapters[0].deviceText, QString("onboard port"));
        QCOMPARE(r.singleLinks.size(), 1);
        QCOMPARE(r.singleLinks[0].text, QString("eth1. PCI Slot: 3, Port: 0"));
        QCOMPARE(r.singleLinks[0].deviceName, QString("NET#1"));
        QCOMPARE(r.dualLinks.size(), 1);
        QCOMPARE(r.dualLinks[0].text, QString("eth2. PCI Slot: 3, Port: 1 + eth3. PCI Slot: 4, Port: 0"));
        QCOMPARE(r.dualLinks[0].deviceNames, QStringList({"NET#2", "NET#3"}));
        QCOMPARE(r.dualLinks[0].deviceTexts, QStringList({"X550 port 2", "X710 port 1"}));
    }

    // The wizard's own back end: a name the kit does not know is still listed
    // as a saved link, under the name itself.
    void searchWithTheRealtimeBackEnd() {
        put(m_list, "no-such-port\n\n");
        SystemContext ctx = SystemContext::builtIn();
        // Overrides just the installed check, so the result does not depend on the registry; the
        // back end stays the built-in one.
        ctx.kitInstalled = [] { return true; };
        const KitharaSearchResults r = searchKitharaAdapters(ctx);
        QVERIFY2(r.errorText.isEmpty(), qPrintable(r.errorText));
        QCOMPARE(r.singleLinks.size(), 1);
        QCOMPARE(r.singleLinks[0].text, QString("no-such-port"));
        QCOMPARE(r.singleLinks[0].deviceName, QString("no-such-port"));
        QCOMPARE(r.singleLinks[0].deviceText, QString("no-such-port"));
        QVERIFY(names(r.availableAdapters).contains("no-such-port"));
    }

    void searchFailures_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("openError");
        QTest::addColumn<bool>("listIsFolder");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<int>("singles");
        QTest::newRow("kit missing") << false << "" << false << "Kithara not found. Please install the Kithara drivers."
                                     << QStringList() << 0;
        // The saved links are still listed, under their names since the kit does not answer.
        QTest::newRow("driver refused") << true << "Unable to open the driver!" << false
                                        << "[ERROR]: Unable to open the driver!" << QStringList({"NET#1"}) << 1;
        QTest::newRow("list unreadable") << true << "" << true << "Cannot read the adapter list" << QStringList() << 0;
    }
    void searchFailures() {
        QFETCH(bool, installed);
        QFETCH(QString, openError);
        QFETCH(bool, listIsFolder);
        QFETCH(QString, error);
        QFETCH(QStringList, available);
        QFETCH(int, singles);
        // A folder at the list's path cannot be read as a file, which brings about the read
        // failure without touching permissions.
        if (listIsFolder)
            fs::create_directories(m_list);
        else
            put(m_list, "NET#1\n\n");
        fake::Machine m;
        m.installed = installed;
        m.openError = openError.toStdString();
        const KitharaSearchResults r = searchKitharaAdapters(m.context());
        // Compares the beginning only, so a message may carry further detail after the expected
        // text.
        QVERIFY2(r.errorText.startsWith(error), qPrintable(r.errorText));
        // The available column has no meaning for the unreadable list and is not compared there.
        if (!listIsFolder) {
            QCOMPARE(texts(r.availableAdapters), available);
        }
        QCOMPARE(r.singleLinks.size(), singles);
        QVERIFY(r.dualLinks.isEmpty());
    }
};

// Uses QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(SearchTest)
#include "ivelton_search_test.moc"
