// The camera options page over a camera of the test producer, through the real library:
// settings reach ConfigData, the heartbeat time-out reaches the camera's register.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <functional>
#include <memory>

#include <mockproducer/control.h>
#include <qttest/QtTestSupport.h>

#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "panels/BufferConfigWidget.h"
#include "panels/CameraOptions.h"
#include "panels/PanelsSetup.h"
#include "vyx/vyx.h"

using brindle::qttest::child;

namespace {

// Drives a CameraOptions page against one mock camera that is opened once and shared by the tests.
// Before each test the settings file is removed, a fresh ConfigData is made and the heartbeat
// register is set to 3000, so expected values are either those defaults or what the test itself
// entered. The tests act on the page's child widgets, found by object name, and then check
// ConfigData or the camera. Registers are reached through m_control, which talks to the loaded
// producer directly and so checks the page independently of the library.
constexpr std::uint64_t kHeartbeatRegister = 0x0938;

}  // namespace

class CameraOptionsTest : public QObject {
    Q_OBJECT

private slots:
    // The order matters: the producer file is copied to an otherwise empty folder, discovery loads
    // it from there, and the camera is opened before its streams are looked at. m_info is kept
    // because a later test builds a second camera from the same entry.
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        qunsetenv("MOCKPRODUCER_CONFIG");
        brindle::qttest::failOnConnectWarnings();
        brindle::panels::initialize();
        const QString cti = QDir(m_folder.path()).filePath("mock.cti");
        QVERIFY(QFile::copy(MOCKPRODUCER_MOCKPRODUCER_CTI, cti));
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
        m_info = std::make_unique<vyxDiscoveryInfo>();
        QCOMPARE(vyxDiscoverDevices(m_info.get(), 500, nullptr, m_folder.path().toUtf8().constData(), 1), 0);
        QVERIFY(m_info->numDevices >= 1);
        m_camera = std::make_unique<CameraQt>(m_info->devices[0], std::make_shared<ConfigData>());
        m_camera->open(4, 1000);
        QVERIFY(m_camera->nativeHandle() != 0);
        QVERIFY(!m_camera->getDataStreams().isEmpty());
        // RTLD_NOLOAD returns a handle only if this very file is already loaded, so the call has
        // to follow discovery. MockControl then works on the same instance, and the same
        // registers, as the camera.
        m_library = dlopen(cti.toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(m_library);
        m_control = std::make_unique<MockControl>(m_library);
        QVERIFY(m_control->ok());
    }

    // Taken down in reverse: the camera closes while the library is still up, and m_control goes
    // before the handle it was built on. The null checks cover a setup that stopped early.
    void cleanupTestCase() {
        if (m_camera) m_camera->close();
        m_camera.reset();
        m_control.reset();
        if (m_library) dlclose(m_library);
        vyxReset();
    }

    void init() {
        // Removed before ConfigData is created, since a new object reads the file and would pick
        // up what the previous test stored.
        QFile::remove(ConfigData::getIniFilePath());
        m_config = std::make_shared<ConfigData>();
        QCOMPARE(m_control->reg_set(0, kHeartbeatRegister, 3000), 0);
    }

    void showsTheSettingsAndTheHeartbeat() {
        // Set before the page exists, because the page takes its values over when it is built.
        // Draw mode 2 is the "every" mode, the one in which the count field has a meaning.
        m_config->setImageWaitTimeout(4500);
        m_config->setDrawImageInterval(7);
        m_config->setDrawImages(2);
        m_config->setStopsOnError(true);
        CameraOptions page(m_camera.get(), m_config);
        QCOMPARE(child<QLineEdit>(&page, "cc_heartbeat_rateEdit")->text(), QString("3000"));
        QCOMPARE(child<QLineEdit>(&page, "sc_image_timeoutEdit")->text(), QString("4500"));
        QCOMPARE(child<QLineEdit>(&page, "drawCountEdit")->text(), QString("7"));
        QVERIFY(child<QLineEdit>(&page, "drawCountEdit")->isEnabled());
        QVERIFY(child<QRadioButton>(&page, "drawEveryRadioButton")->isChecked());
        QVERIFY(child<QCheckBox>(&page, "stopsOnErrorCheckBox")->isChecked());
        // Compared with the getter, as this test does not set the value itself.
        QCOMPARE(child<QCheckBox>(&page, "corruptImagesCheckBox")->isChecked(), m_config->getDisplayCorruptFrames());
        QVERIFY(!child<QCheckBox>(&page, "ignoreImageTimeoutCheckBox")->isChecked());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        brindle::qttest::saveScreenshot(&page, "panels", "camera_options");
    }

    // The two fields are judged separately: a text that does not parse leaves its own value alone
    // and does not hold up the other. An untouched heartbeat reads 3000 from init(), an untouched
    // wait reads the default 30000.
    void setAppliesTheChannelParameters_data() {
        QTest::addColumn<QString>("heartbeat");
        QTest::addColumn<QString>("wait");
        QTest::addColumn<uint>("stored");
        QTest::addColumn<qulonglong>("timeout");
        QTest::newRow("both") << "5000"
                              << "1234" << 5000u << 1234ull;
        QTest::newRow("empty heartbeat") << ""
                                         << "777" << 3000u << 777ull;
        // 4294967296 is 2^32, one more than 32 bits can hold. It has to be refused; cut to 32 bits
        // it would write 0 to the register.
        QTest::newRow("heartbeat beyond 32 bits") << "4294967296"
                                                  << "888" << 3000u << 888ull;
        QTest::newRow("neither parses") << "12a"
                                        << "x" << 3000u << 30000ull;
        QTest::newRow("empty wait") << "6000"
                                    << "" << 6000u << 30000ull;
    }
    // The heartbeat is checked on two paths, the raw register and the library's feature, so a
    // value that reached just one of them fails the test.
    void setAppliesTheChannelParameters() {
        QFETCH(QString, heartbeat);
        QFETCH(QString, wait);
        QFETCH(uint, stored);
        QFETCH(qulonglong, timeout);
        CameraOptions page(m_camera.get(), m_config);
        child<QLineEdit>(&page, "cc_heartbeat_rateEdit")->setText(heartbeat);
        child<QLineEdit>(&page, "sc_image_timeoutEdit")->setText(wait);
        QTest::mouseClick(child<QPushButton>(&page, "setChannelButton"), Qt::LeftButton);
        std::uint32_t value = 0;
        QCOMPARE(m_control->reg_get(0, kHeartbeatRegister, &value), 0);
        QCOMPARE(value, stored);
        QCOMPARE(m_config->getImageWaitTimeout(), timeout);
        // Read back through the library as well.
        std::int64_t feature = 0;
        QCOMPARE(vyxGetFeatureInt(m_camera->nativeHandle(), "GevHeartbeatTimeout", &feature, VYX::VYX_DEVICE_MODULE),
                 0);
        QCOMPARE(feature, static_cast<std::int64_t>(stored));
    }

    void setWithoutDeviceChangesNothing() {
        CameraOptions page(m_camera.get(), m_config);
        child<QLineEdit>(&page, "sc_image_timeoutEdit")->setText("99");
        // Called directly instead of through the button, to pass no device. The typed 99 must not
        // reach the settings, which keep the default.
        page.set_channel(nullptr);
        QCOMPARE(m_config->getImageWaitTimeout(), 30000ull);
    }

    // The stored interval stays within 1 and the largest int: 0 and texts that are no number give
    // 1, and 4000000000 is held at 2147483647.
    void drawCountText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval");
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("text") << "abc" << 1;
        QTest::newRow("number") << "25" << 25;
        QTest::newRow("beyond int") << "4000000000" << 2147483647;
    }
    void drawCountText() {
        QFETCH(QString, text);
        QFETCH(int, interval);
        CameraOptions page(m_camera.get(), m_config);
        auto* edit = child<QLineEdit>(&page, "drawCountEdit");
        // Moves the interval to 3 first, so a row that expects 1 proves that 1 was written and not
        // merely left over.
        edit->setText("3");
        edit->setText(text);
        QCOMPARE(m_config->getDrawImageInterval(), interval);
        QCOMPARE(m_config->getDrawImages(), std::uint8_t(1));  // the mode stays
        // "Every" afterwards keeps the interval and switches the mode.
        QTest::mouseClick(child<QRadioButton>(&page, "drawEveryRadioButton"), Qt::LeftButton);
        QCOMPARE(m_config->getDrawImageInterval(), interval);
        QCOMPARE(m_config->getDrawImages(), std::uint8_t(2));
        QVERIFY(edit->isEnabled());
    }

    void controlsApplyAtOnce() {
        CameraOptions page(m_camera.get(), m_config);
        page.show();  // laid out, so clicks hit the buttons' texts
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        struct Case {
            const char* name;
            std::function<bool()> stored;
        };
        const Case boxes[] = {
            {"ignoreImageTimeoutCheckBox", [&] { return m_config->getIgnoreImageTimeout(); }},
            {"corruptImagesCheckBox", [&] { return m_config->getDisplayCorruptFrames(); }},
            {"stopsOnErrorCheckBox", [&] { return m_config->getStopsOnError(); }},
            {"xmlCachingCB", [&] { return m_config->getConfiguration().m_xmlCachingEnabled; }},
        };
        // Each box is checked against its own earlier value, so the loop does not depend on the
        // defaults. No Set button is involved.
        for (const Case& box : boxes) {
            const bool before = box.stored();
            QTest::mouseClick(child<QCheckBox>(&page, box.name), Qt::LeftButton);
            QVERIFY2(box.stored() == !before, box.name);
        }
        QTest::mouseClick(child<QRadioButton>(&page, "drawNoRadioButton"), Qt::LeftButton);
        QCOMPARE(m_config->getDrawImages(), std::uint8_t(0));
        QVERIFY(!child<QLineEdit>(&page, "drawCountEdit")->isEnabled());
        QTest::mouseClick(child<QRadioButton>(&page, "drawAllRadioButton"), Qt::LeftButton);
        QCOMPARE(m_config->getDrawImages(), std::uint8_t(1));

        // Stored in the file: a new settings object reads them back.
        ConfigData reread;
        // One click each turned these on, which relies on both being off in fresh settings.
        QVERIFY(reread.getIgnoreImageTimeout());
        QVERIFY(reread.getStopsOnError());
    }

    // A row's widgets carry the stream's name in their object names, and the count is stored under
    // that same name. 5 is the count for a stream with no stored entry.
    void bufferRowsFollowTheStreams() {
        CameraOptions page(m_camera.get(), m_config);
        const auto rows = page.findChildren<BufferConfigWidget*>();
        QCOMPARE(rows.size(), m_camera->getDataStreams().size());
        const QString name = QString::fromStdString(m_camera->getDataStreams().first()->getName());
        QCOMPARE(child<QLabel>(&page, "label" + name)->text(), name + ":");
        auto* spin = child<QSpinBox>(&page, "buffer_count_stream" + name);
        QCOMPARE(spin->value(), 5);
        spin->setValue(12);
        QCOMPARE(m_config->getNumBuffersForStream(name), 12);
        QVERIFY(m_config->hasNumBuffersForStream(name));
    }

    // A camera that was never opened has no streams, so the page offers one row under a fixed
    // name. The stored 120 exceeds what the spin box shows, 99; building the page must not write
    // the 99 back, while a real edit to 42 is stored.
    void cameraWithoutStreamsShowsTheDefaultRow() {
        CameraQt closed(m_info->devices[0], m_config);
        QVERIFY(closed.getDataStreams().isEmpty());
        m_config->setNumBuffersForStream("Default data stream", 120);
        CameraOptions page(&closed, m_config);
        QCOMPARE(page.findChildren<BufferConfigWidget*>().size(), 1);
        QCOMPARE(child<QLabel>(&page, "labelDefault data stream")->text(), QString("Default data stream:"));
        auto* spin = child<QSpinBox>(&page, "buffer_count_streamDefault data stream");
        QCOMPARE(spin->value(), 99);
        QCOMPARE(m_config->getNumBuffersForStream("Default data stream"), 120);
        // No module handle: the heartbeat field stays empty and Set writes nothing.
        QVERIFY(child<QLineEdit>(&page, "cc_heartbeat_rateEdit")->text().isEmpty());
        spin->setValue(42);
        QCOMPARE(m_config->getNumBuffersForStream("Default data stream"), 42);
    }

    void closingCameraClosesThePage() {
        // On the heap because WA_DeleteOnClose deletes the page; the QPointer turns null when that
        // happens. The signal is emitted by hand, so the shared camera itself stays open.
        auto* page = new CameraOptions(m_camera.get(), m_config);
        page->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<CameraOptions> guard(page);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        emit m_camera->onClosing();
        // The deletion is deferred to the event loop, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<vyxDiscoveryInfo> m_info;
    std::unique_ptr<CameraQt> m_camera;
    std::shared_ptr<ConfigData> m_config;
    void* m_library = nullptr;
    std::unique_ptr<MockControl> m_control;
};

QTEST_MAIN(CameraOptionsTest)
#include "camera_options_test.moc"
