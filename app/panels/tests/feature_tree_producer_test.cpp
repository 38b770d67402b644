// The feature tree panel over a camera of the test producer, through the real
// library: edits reach the camera's registers, commands run, polled features follow.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <cstring>

#include <memory>

#include <mockproducer/control.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "model/FeatureManager.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/FeatureManagerQt.h"
#include "panels/FeatureTreeModel.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/PanelsSetup.h"
#include "panels/LongLongSpinBox.h"
#include "panels/SliderBox.h"
#include "vyx/vyx.h"

using brindle::panels::SliderBox;

namespace {

// Register addresses on the camera, passed to the producer's control interface and to reg(). Tests
// compare these registers with what the panel shows, so a value that only changed in the widget
// does not pass.
constexpr std::uint64_t kWidthRegister = 0x0100;
constexpr std::uint64_t kExposureRegister = 0x0120;  // a little-endian double
constexpr std::uint64_t kHealthRegister = 0x01B0;

}  // namespace

// One camera and one panel serve the whole class. Qt Test runs the slots in declaration order,
// with initTestCase() first and cleanupTestCase() last, and register values carry over: Width is
// 800 after the first test and 1024 after the typed edit.
class FeatureTreeProducerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        // The environment is set before anything is initialised, so that data paths looked up
        // later fall inside the temporary folder.
        qputenv("XDG_DATA_HOME", QDir(m_folder.path()).filePath("data").toUtf8());
        qunsetenv("MOCKPRODUCER_CONFIG");
        brindle::qttest::failOnConnectWarnings();
        brindle::panels::initialize();
        // Discovery below is pointed at the temporary folder, so the producer is copied there. The
        // same path serves dlopen() afterwards.
        m_cti = QDir(m_folder.path()).filePath("mock.cti");
        QVERIFY(QFile::copy(MOCKPRODUCER_MOCKPRODUCER_CTI, m_cti));
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
        auto info = std::make_unique<vyxDiscoveryInfo>();
        QCOMPARE(vyxDiscoverDevices(info.get(), 500, nullptr, m_folder.path().toUtf8().constData(), 1), 0);
        QVERIFY(info->numDevices >= 1);
        m_camera = std::make_unique<CameraQt>(info->devices[0], std::make_shared<ConfigData>());
        m_camera->open(4, 1000);
        // RTLD_NOLOAD yields a handle only if the library is already loaded, so this has to follow
        // discovery and open. The control object then acts on the same loaded producer the camera
        // uses, not on a second copy. The handle counts as a reference and is given back with
        // dlclose().
        m_library = dlopen(m_cti.toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(m_library);
        m_control = std::make_unique<MockControl>(m_library);
        QVERIFY(m_control->ok());
        // The description is exchanged before the panel is built, so the tree is filled from the
        // extended feature list.
        loadDescriptionWithUserSetCommands();

        m_panel = new FeatureTreeWidget(m_camera->featureManagerQt(), false, VYX::VYX_VISIBILITY_GURU);
        m_panel->setObjectName("1_treeView");
        m_panel->resize(640, 720);
        m_panel->reset(VYX::VYX_VISIBILITY_GURU);
        m_panel->show();
        m_panel->expandAll();
        QVERIFY(index("Width").isValid());
    }

    void cleanupTestCase() {
        // Teardown runs from user to used: the panel goes before the camera whose feature manager
        // it was given, and the control object before the library handle it was built on. Qt also
        // runs this after a failed initTestCase(), hence the null checks.
        delete m_panel;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_camera) m_camera->close();
        m_camera.reset();
        m_control.reset();
        if (m_library) dlclose(m_library);
        vyxReset();
    }

    void editingWidthWritesTheCamera() {
        const QModelIndex width = index("Width");
        m_panel->treeView()->edit(width);
        auto* box = qobject_cast<SliderBox*>(m_panel->treeView()->indexWidget(width));
        QVERIFY(box);
        box->setValue(800);
        QCOMPARE(reg(kWidthRegister), 800u);
        QCOMPARE(width.data().toString(), QString("800"));
        brindle::qttest::saveScreenshot(m_panel, "panels", "feature_tree_slider_editor");

        // The same value again writes nothing.
        const std::uint64_t writes = counters().portWrites;
        // The box still holds 800, so calling the delegate directly repeats the commit with an
        // unchanged value. The producer's write counter shows whether anything reached the port.
        m_panel->treeView()->itemDelegate()->setModelData(box, m_panel->treeView()->model(), width);
        QCOMPARE(counters().portWrites, writes);

        // A failed port write: reported once, the editor shows the camera's value again.
        QSignalSpy failed(m_panel, &FeatureTreeWidget::setDataFailed);
        QCOMPARE(m_control->fail_writes(0, kWidthRegister, 1, 0), 0);
        // 1600 is refused by the armed failure, so both the box and the register must be back at,
        // or still at, 800 as soon as setValue() returns.
        box->setValue(1600);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(box->value(), 800);
        QCOMPARE(reg(kWidthRegister), 800u);
        m_panel->treeView()->closePersistentEditor(width);
    }

    // A user's edit: the value typed into the row's editor, Enter, then a click elsewhere.
    // It reaches the camera, and the editor the view has let go commits nothing more (Qt
    // would warn that the editor does not belong to the view, and a queued close of the
    // deleted editor would crash).
    void typedEditIsQuiet_data() {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<quint64>("address");
        QTest::addColumn<double>("written");  // the camera's register afterwards
        QTest::newRow("integer") << "Width"
                                 << "1024"
                                 << "1024" << quint64(kWidthRegister) << 1024.0;
        QTest::newRow("float") << "ExposureTime"
                               << "250"
                               << "250.00 us" << quint64(kExposureRegister) << 250.0;
    }

    void typedEditIsQuiet() {
        QFETCH(QString, feature);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(quint64, address);
        QFETCH(double, written);
        // The address decides how the register is decoded. A row for another floating-point
        // feature has to be added to this condition, or its bits would be read as an integer.
        const bool isFloat = address == kExposureRegister;
        QTest::failOnWarning(QRegularExpression(QStringLiteral("commitData|closeEditor|does not belong")));
        // A tree of its own, as a user finds it: no editor open.
        FeatureTreeWidget panel(m_camera->featureManagerQt(), false, VYX::VYX_VISIBILITY_GURU);
        panel.resize(640, 720);
        panel.reset(VYX::VYX_VISIBILITY_GURU);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.expandAll();
        FeatureTreeView* view = panel.treeView();
        // A persistent index stays attached to its row if the model changes while the edit is
        // processed; a plain one might not.
        const QPersistentModelIndex edited = indexIn(panel, feature);
        QVERIFY(edited.isValid());
        // visualRect() is in viewport coordinates, so the row has to be scrolled into view before
        // its centre can be clicked.
        view->scrollTo(edited);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(edited).center());
        // Looks the editor up afresh on each call, because it exists only once the view has opened
        // it. The spin box is searched for among the editor's children.
        const auto spinBoxOf = [view, edited]() -> QAbstractSpinBox* {
            QWidget* editor = view->indexWidget(edited);
            return editor ? editor->findChild<QAbstractSpinBox*>() : nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(spinBoxOf() != nullptr, 10000);
        QAbstractSpinBox* box = spinBoxOf();
        box->setFocus();
        // With the old text selected, typing replaces it; otherwise the digits would be added to
        // the current value.
        box->selectAll();
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(isFloat ? regDouble(address) : double(reg(address)), written, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(edited.data().toString(), shown, 10000);
        const QModelIndex other = indexIn(panel, "Height");
        view->scrollTo(other);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(other).center());
        // The released editor goes; whatever was queued for it runs after.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCOMPARE(edited.data().toString(), shown);
    }

    void executeUserSetLoad() {
        const QModelIndex load = index("UserSetLoad");
        QVERIFY(load.isValid());
        auto* button = qobject_cast<QPushButton*>(m_panel->treeView()->indexWidget(load));
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QSignalSpy result(m_panel, &FeatureTreeWidget::userSetLoadResultSent);
        brindle::qttest::ModalResponder responder;
        // The answer is prepared before the click, since the checks straight after it expect the
        // message box to have been seen and closed already.
        responder.answerMessageBox(QMessageBox::Ok);
        const std::uint64_t writes = counters().portWrites;
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(counters().portWrites, writes + 1);
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen()[0].title, QString("User Set Control"));
        QCOMPARE(responder.seen()[0].text, QString("Load User Setting successful!"));
        QCOMPARE(result.count(), 1);
        QCOMPARE(result[0][0].value<VYX::vyxErr>(), 0);
    }

    void polledCounterFollowsTheCamera() {
        QVERIFY(index("DeviceHealthCounter").isValid());
        // The register is changed behind the panel's back, so the new value can only arrive by
        // reading the camera again. The index is looked up anew on each retry.
        QCOMPARE(m_control->reg_set(0, kHealthRegister, 4242), 0);
        QTRY_COMPARE_WITH_TIMEOUT(index("DeviceHealthCounter").data().toString(), QString("4242"), 15000);
    }

private:
    // The producer's camera lists its user-set commands only as selected features of
    // UserSetSelector, which the tree does not show; here they join their category.
    void loadDescriptionWithUserSetCommands() {
        QFile source(PANELS_PRODUCER_CAMERA_XML);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The producer fills these in when it starts; the file buffer is 256 bytes by default.
        QString xml = QString::fromUtf8(source.readAll())
                          .replace("@ENDIAN@", "LittleEndian")
                          .replace("@FILEBUF_LENGTH@", "256")
                          .replace("@FILE_ENTRIES@\n", "");
        const QString anchor = "<pFeature>UserSetSelector</pFeature>";
        // replace() does nothing when the text is absent, so a changed description is caught here
        // and not later as a missing row.
        QVERIFY(xml.contains(anchor));
        xml.replace(anchor, anchor + "<pFeature>UserSetLoad</pFeature><pFeature>UserSetSave</pFeature>");
        QFile target(QDir(m_folder.path()).filePath("camera.xml"));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(xml.toUtf8());
        // Closing flushes the text to disk before the library is given the path.
        target.close();
        const vyxHandle handle = m_camera->nativeHandle();
        QCOMPARE(vyxSetRemoteDeviceXMLFile(handle, target.fileName().toUtf8().constData()), 0);
        auto manager = std::dynamic_pointer_cast<VYX::FeatureManager>(m_camera->module()->getFeatureManager());
        QVERIFY(manager);
        manager->readAllFeatures(handle, VYX::VYX_DEVICE_MODULE);
    }
    QModelIndex index(const QString& name) const { return indexIn(*m_panel, name); }
    // Finds the first row at any depth whose feature name matches exactly, and returns its column
    // 1, the cell that holds the value and its editor. An unknown name gives an invalid index.
    static QModelIndex indexIn(FeatureTreeWidget& panel, const QString& name) {
        QAbstractItemModel* model = panel.treeView()->model();
        const auto hits = model->match(model->index(0, 0), FeatureTreeModel::FeatureNameRole, name, 1,
                                       Qt::MatchFixedString | Qt::MatchCaseSensitive | Qt::MatchRecursive);
        return hits.isEmpty() ? QModelIndex() : hits.first().siblingAtColumn(1);
    }
    std::uint32_t reg(std::uint64_t address) const {
        // Starts at all ones, so a read that leaves the value untouched does not pass for a zero
        // register.
        std::uint32_t value = 0xFFFFFFFF;
        m_control->reg_get(0, address, &value);
        return value;
    }
    // Joins two 32-bit reads, the high word at address + 4. For 250.0 the words are 0x406F4000 and
    // 0, giving 0x406F400000000000, whose bits are copied unchanged into the double.
    double regDouble(std::uint64_t address) const {
        const std::uint64_t bits = std::uint64_t(reg(address + 4)) << 32 | reg(address);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Returns a snapshot; tests take one before an action and compare it with one taken after.
    MockCounters counters() const {
        MockCounters out{};
        m_control->counters(0, &out);
        return out;
    }

    QTemporaryDir m_folder;
    QString m_cti;
    std::unique_ptr<CameraQt> m_camera;
    void* m_library = nullptr;
    std::unique_ptr<MockControl> m_control;
    FeatureTreeWidget* m_panel = nullptr;
};

QTEST_MAIN(FeatureTreeProducerTest)
#include "feature_tree_producer_test.moc"
