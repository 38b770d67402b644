// The wizard with its built-in services on a machine of its own: a private network
// namespace holding Ethernet adapters, and fresh data and registry folders, as on a
// machine where nothing has been set up yet.
#include "Ivelton.h"
#include "NetworkAdapterSelectorPage.h"
#include "adapterlist/adapterlist.h"
#include "brindle/os/registry.h"

#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <corsivane/corsivane.h>
#include <qttest/QtTestSupport.h>

#include <cstdlib>
#include <memory>

#include "netns.h"

using namespace ivelton;
using Page = ivelton::NetworkAdapterSelectorPage;

namespace {

bool sh(const QString& command) { return std::system(qPrintable(command + " >/dev/null 2>&1")) == 0; }

// An Ethernet adapter with an address, as a machine's network card looks to the kit: a
// dummy one, or where the kernel has no dummy driver one end of a veth pair (the other
// end has no address, so it is no adapter to the kit).
bool addEthernet(const QString& name, const QString& cidr) {
    const bool made =
        sh("ip link add " + name + " type dummy") ||
        (sh("ip link add " + name + " type veth peer name " + name + "p") && sh("ip link set " + name + "p up"));
    return made && sh("ip addr add " + cidr + " dev " + name) && sh("ip link set " + name + " up");
}

}  // namespace

class MachineTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Ivelton> m_wizard;
    QStringList m_messages;

    Page* page() { return static_cast<Page*>(m_wizard->page(1)); }
    QStringList availableRows() {
        QStringList out;
        const QAbstractItemModel* model = page()->findChild<QListView*>("availableAdaptersList")->model();
        for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 0).data().toString();
        return out;
    }

private slots:
    void initTestCase() {
        if (!gevtest::privateNetwork())
            QSKIP(
                qPrintable("needs a private network namespace: " + QString::fromStdString(gevtest::networkProblem())));
        // Nothing set up: no adapter list, no registry values, the kit's adapters not named.
        const QByteArray root = m_dir.path().toUtf8();
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv(brindle::os::kRegistryFileEnv, root + "/config/registry.reg");
        qputenv(brindle::adapterlist::kFileEnv, root + "/data/Brindlemar/Marlo2/kithara_config.txt");
        qunsetenv("CORSIVANE_ADAPTERS");
        QVERIFY(addEthernet("eth7", "10.77.0.1/24"));
        QVERIFY(addEthernet("eth8", "10.78.0.1/24"));
    }
    void cleanup() {
        m_wizard.reset();
        m_messages.clear();
        KSX_setKitAdapters(nullptr);
    }

    void listsTheEthernetAdapters_data() {
        QTest::addColumn<QByteArray>("kitAdapters");  // "-": not named
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("every Ethernet adapter")
            << QByteArray("-") << QStringList({"Kithara Network Adapter eth7", "Kithara Network Adapter eth8"});
        // The setting narrows the list, as the tests' stages do.
        QTest::newRow("named in the setting") << QByteArray("eth8") << QStringList({"Kithara Network Adapter eth8"});
    }
    void listsTheEthernetAdapters() {
        QFETCH(QByteArray, kitAdapters);
        QFETCH(QStringList, listed);
        KSX_setKitAdapters(kitAdapters == "-" ? nullptr : kitAdapters.constData());
        const CriticalMessage record = [this](const QString& title, const QString& text) {
            m_messages << title + ": " + text;
        };
        m_wizard = std::make_unique<Ivelton>(nullptr, WizardServices{SystemContext::builtIn(), record});
        m_wizard->resize(640, 720);
        m_wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_wizard.get()));
        QSignalSpy searched(page(), &Page::searchResultsListed);
        m_wizard->next();
        QCOMPARE(m_wizard->currentId(), 1);
        QVERIFY(searched.wait(30000));
        QStringList rows = availableRows();
        rows.sort();
        QCOMPARE(rows, listed);  // loopback is no Ethernet adapter
        QCOMPARE(m_messages, QStringList());
        const QString shot = QString("machine_%1").arg(QTest::currentDataTag()).replace(' ', '_');
        QVERIFY(!brindle::qttest::saveScreenshot(m_wizard.get(), "wizard", shot).isEmpty());
    }
};

QTEST_MAIN(MachineTest)
#include "ivelton_machine_test.moc"
