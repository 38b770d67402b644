// The image format plug-in as the application loads it: the built file through
// QPluginLoader, a recording host and the page camera read through the real VYX.
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPointer>
#include <QSet>
#include <QSpinBox>
#include <QtTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "ObjectNames.h"
#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_base/InfoIcon.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingFeature.h"
#include "plugin_testing/RecordingHost.h"

using brindle::plugintest::PageCameras;
using brindle::plugintest::RecordingFeature;
using brindle::plugintest::RecordingHost;
using brindle::plugintest::WriteLog;
using brindle::qttest::child;
namespace names = brindle::imageformat;

namespace {

// Title of the host's tab group that receives the page; the tests look the page up in it.
const QString kGroup = QStringLiteral("Acquisition Control");
constexpr std::uint64_t kWidthMaxReg = 0x340C;
// Holds 1 in init(), which makes DecimationHorizontalFloat available. Writing 0 makes the feature
// unavailable although it stays in the feature list.
constexpr std::uint64_t kDecimationSwitchReg = 0x4418;

using FeatureList = std::vector<std::shared_ptr<VYX::Feature>>;

// getName() returns the name through an argument; this wrapper lets the filters below compare it
// in one expression.
std::string nameOf(const std::shared_ptr<VYX::Feature>& feature) {
    std::string name;
    feature->getName(name);
    return name;
}

// A camera that stores another pixel format than the one asked for, and whose colour
// filter reads fail once armed.
class OddCameraFeature : public RecordingFeature {
public:
    // The flag is shared with the test, which can thus make reads fail after the page has taken
    // the feature and been built with working reads.
    OddCameraFeature(std::shared_ptr<VYX::Feature> inner, std::shared_ptr<WriteLog> log,
                     std::shared_ptr<std::atomic<bool>> failReads)
        : RecordingFeature(std::move(inner), std::move(log)), m_failReads(std::move(failReads)) {}

    // Both overloads are replaced, so the substitution applies whichever one the page calls. It
    // happens before the base class records the write, so the log holds the stored value: choosing
    // RGB8 is logged as PixelFormat=Mono12.
    vyxErr setString(const std::string& value) override { return RecordingFeature::setString(substitute(value)); }
    vyxErr setString(const char* value) override { return RecordingFeature::setString(substitute(value)); }
    vyxErr getString(std::string& out) override {
        // Returns the error without touching the output, so a caller has to look at the return
        // code to notice the failure.
        if (*m_failReads) return -200;
        return RecordingFeature::getString(out);
    }

private:
    // RGB8 is the one value that is swapped. Other values pass unchanged, so the same class can
    // wrap the colour filter as well.
    static std::string substitute(const std::string& value) { return value == "RGB8" ? "Mono12" : value; }

    std::shared_ptr<std::atomic<bool>> m_failReads;
};

// A host without tab groups. Requests with an empty title still reach the base class, while a
// named group is answered with null before the base class sees the request. This leads
// initialize() into its missing-group branch.
class NoGroupHost : public RecordingHost {
public:
    QTabWidget* getWidget(const QString& title) override {
        return title.isEmpty() ? RecordingHost::getWidget(title) : nullptr;
    }
};

// Flattens recorded calls to one string each, with the arguments joined by colons. Log(0, "text")
// becomes "0:text", so a test can check level and message together. The page's message log is a
// separate operation and has to be asked for by name.
QStringList logsOf(const RecordingHost& host, const QString& operation = QStringLiteral("Log")) {
    QStringList out;
    for (const auto& arguments : host.callsOf(operation)) out << arguments.join(':');
    return out;
}

// Makes the given list the host's answer for module 3 and gives other modules an empty list. The
// lambda holds its own copy, so the caller's list may go out of scope while the host lives. Called
// after PageCameras::serve(), it replaces the list set there.
void serveList(RecordingHost& host, const FeatureList& features) {
    host.moduleFeatures = [features](int module) {
        return module == 3 ? QList<std::shared_ptr<VYX::Feature>>(features.begin(), features.end())
                           : QList<std::shared_ptr<VYX::Feature>>{};
    };
}

}  // namespace

// Drives the built plug-in from outside: a test sets up the camera, hands a host to initialize(),
// works on the widgets in the host's tab group and compares what reached the camera or the host.
// The loaded plug-in and the two cameras are shared by the whole run, while hosts are local to a
// test. A test that got a page therefore calls unload() before its host goes out of scope.
class ImageFormatPageTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test skips the test functions when a check in here fails, so they can use m_extension
    // without testing it for null.
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(2);
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
        // The loader returns the same root object on each call, so the tests work with one
        // extension instance.
        m_extension = qobject_cast<ViewerExtensionInterface*>(m_loader.instance());
        QVERIFY(m_extension);
    }
    // Releases the cameras while the application object and the loaded plug-in still exist,
    // instead of leaving it to the member destructors.
    void cleanupTestCase() { m_cameras.reset(); }

    // Every test starts from a mono-formatted colour camera with scaling available.
    void init() {
        // The cameras outlive a single test, so whatever a test may have changed is written again
        // here. Both are reset because the two-host test uses the second one.
        for (int camera = 0; camera < 2; ++camera) {
            VYX::FeatureManager& manager = m_cameras->modelManager(camera);
            // Gives the cameras different serial numbers, 40001-0 and 40001-1, which pass the
            // serial gate, unlike the 42000-1 of the refusal test.
            manager.setString("DeviceSerialNumber", "40001-" + std::to_string(camera));
            manager.setString("DeviceProductNumber", "RQ1");
            manager.setString("PixelFormat", "Mono12");
            manager.setString("PixelColorFilter", "None");
            manager.setInt("TimeDelayIntegration", 2);
            manager.setInt("BinningHorizontal", 1);
            manager.setInt("ZuzaroWidth", 8192);
            manager.setInt("Width", 4096);
            manager.setInt("OffsetX", 512);
            manager.setInt("Height", 1024);
            manager.setString("TriggerSelector", "FrameStart");
            manager.setString("TriggerMode", "Off");
            m_cameras->setReg(camera, kWidthMaxReg, 8192);
            // Has to come before the scale factor is set: an earlier test may have left the switch
            // at 0, which makes the feature unavailable.
            m_cameras->setReg(camera, kDecimationSwitchReg, 1);
            manager.setFloat("DecimationHorizontalFloat", 2.0);
        }
    }

    void theMetadataNamesTheExtension() {
        // Read from the data embedded in the built file, so it is checked apart from the instance.
        // qt_metacast() then asks the live object and returns null for a class it does not derive
        // from.
        const QJsonObject meta = m_loader.metaData();
        QCOMPARE(meta.value("IID").toString(), QStringLiteral("com.nrv.Plugin.ImageFormatExtension/1.0"));
        QCOMPARE(meta.value("className").toString(), QStringLiteral("ImageFormatExtension"));
        QVERIFY(m_loader.instance()->qt_metacast("ImageFormatExtension"));
    }

    // The expected calls show how far initialize() gets: first the host version, then the feature
    // list of module 3, then the tab group. A camera refused by its features leaves no log line,
    // while a version mismatch and a missing group each log one at level 1.
    void refusedCamerasGetNoPage_data() {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("host version 1") << "version1"
                                        << QStringList{"version()", "Log(1,Host-Interface version mismatched.)"};
        QTest::newRow("empty feature list") << "empty" << QStringList{"version()", "getModuleFeatures(3)"};
        QTest::newRow("excluded product") << "excluded" << QStringList{"version()", "getModuleFeatures(3)"};
        QTest::newRow("unsupported serial") << "serial" << QStringList{"version()", "getModuleFeatures(3)"};
        // Without pixel format and size the camera gets no page: none is made, nothing is logged.
        QTest::newRow("none of the page's features") << "noFeature" << QStringList{"version()", "getModuleFeatures(3)"};
        QTest::newRow("no acquisition control group")
            << "noGroup"
            << QStringList{"version()", "getModuleFeatures(3)", "getWidget()",
                           "Log(1,There is no acquisition control tab widget.)"};
    }
    void refusedCamerasGetNoPage() {
        QFETCH(QString, camera);
        QFETCH(QStringList, calls);
        std::unique_ptr<RecordingHost> host = camera == "noGroup"
                                                  ? std::make_unique<NoGroupHost>()
                                                  : std::make_unique<RecordingHost>(camera == "version1" ? 1 : 2);
        // Serves the complete camera first; the branches below then spoil one thing each, so the
        // refusal can be traced to that one cause.
        m_cameras->serve(*host, 0);
        if (camera == "empty") serveList(*host, {});
        // Changes the shared camera itself; init() restores the number before the next test.
        if (camera == "excluded") m_cameras->modelManager(0).setString("DeviceProductNumber", "RQ004219-02");
        if (camera == "serial") m_cameras->modelManager(0).setString("DeviceSerialNumber", "42000-1");
        if (camera == "noFeature") {
            // Only the device numbers the gates read.
            FeatureList gated;
            for (const auto& feature : m_cameras->features(0)) {
                const std::string name = nameOf(feature);
                if (name == "DeviceSerialNumber" || name == "DeviceProductNumber") gated.push_back(feature);
            }
            serveList(*host, gated);
        }
        QVERIFY(!m_extension->initialize(host.get()));
        // Comparing the joined calls checks their order and also that no further call was made,
        // for instance no request for a tab group after a failed gate.
        QCOMPARE(host->calls().join('|'), calls.join('|'));
        // Both outcomes count as no page: the group was not created, or it exists without tabs.
        QVERIFY(!host->group(kGroup) || host->group(kGroup)->count() == 0);
    }

    void theTabIsImageFormatAndEachHostKeepsItsPage() {
        RecordingHost hostA(2, 1), hostB(2, 2);
        m_cameras->serve(hostA, 0);
        m_cameras->serve(hostB, 1);
        QVERIFY(m_extension->initialize(&hostA));
        QVERIFY(m_extension->initialize(&hostB));
        QCOMPARE(hostA.group(kGroup)->tabText(0), QStringLiteral("Image Format"));
        // A QPointer turns null when its widget is destroyed, so it can tell a deleted page from
        // one merely taken out of the tabs.
        QPointer<QWidget> pageA = hostA.group(kGroup)->widget(0);
        QPointer<QWidget> pageB = hostB.group(kGroup)->widget(0);
        QVERIFY(pageA && pageB);
        QCOMPARE(pageA->objectName(), QStringLiteral("ImageFormat"));
        // The page has to be gone when unload() returns. No event loop runs before the next check,
        // so a deferred deletion would fail it. The other host's page must survive.
        QVERIFY(m_extension->unload(&hostA));
        QVERIFY(!pageA);
        QVERIFY(pageB);
        QVERIFY(m_extension->unload(&hostB));
        QVERIFY(!pageB);
    }

    void theWidthAfterScalingIsTheSensorWidthDividedByTheFactor_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("offset");
        // The quotients are truncated: 8192 / 3 = 2730.67 becomes 2730 and 512 / 3 = 170.67
        // becomes 170, where rounding would give 2731 and 171.
        QTest::newRow("3.0") << 3.0 << "2730"
                             << "170";
        QTest::newRow("2.0") << 2.0 << "4096"
                             << "256";
    }
    void theWidthAfterScalingIsTheSensorWidthDividedByTheFactor() {
        QFETCH(double, factor);
        QFETCH(QString, width);
        QFETCH(QString, offset);
        // Set before the page is built, since the test checks what the page shows on opening.
        m_cameras->modelManager(0).setFloat("DecimationHorizontalFloat", factor);
        RecordingHost host;
        QWidget* page = showPage(host, m_cameras->features(0));
        QVERIFY(page);
        // The camera's Width is 4096, and 4096 / 3 would give 1365. The expected 2730 shows that
        // the divided value is the 8192 before scaling.
        QCOMPARE(child<QLineEdit>(page, names::kWidthAfterScalingEdit)->text(), width);
        QCOMPARE(child<QLineEdit>(page, names::kOffsetAfterScalingEdit)->text(), offset);
        QCOMPARE(child<QLineEdit>(page, "le_ImageWidthBefScale")->text(), QStringLiteral("8192"));
        QCOMPARE(child<QDoubleSpinBox>(page, names::kScaleFactorBox)->value(), factor);
        QCOMPARE(child<QLineEdit>(page, "le_MaxImageWidth")->text(), QStringLiteral("8192"));
        QVERIFY(m_extension->unload(&host));
    }

    // Covers both ways of lacking the factor: the feature is in the list but unavailable, or the
    // list does not contain it.
    void withoutTheScaleFactorTheScalingGroupIsHidden_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("not available") << true;
        QTest::newRow("missing") << false;
    }
    void withoutTheScaleFactorTheScalingGroupIsHidden() {
        QFETCH(bool, present);
        m_cameras->setReg(0, kDecimationSwitchReg, 0);
        RecordingHost host;
        QWidget* page = showPage(host, present ? m_cameras->features(0) : without("DecimationHorizontalFloat"));
        QVERIFY(page);
        auto* group = child<QGroupBox>(page, names::kScalingGroup);
        // isHidden() reports that the group itself was hidden, whereas a false isVisible() could
        // also come from a parent that is not shown.
        QVERIFY(group->isHidden());
        QVERIFY(!group->isEnabled());
        // The rest of the page is there.
        QCOMPARE(child<QSpinBox>(page, names::kWidthBox)->value(), 4096);
        QVERIFY(logsOf(host).isEmpty());
        QVERIFY(m_extension->unload(&host));
    }

    // The camera stores Mono12 when asked for RGB8. The page has to notice the difference, tell
    // the user in a message box and return the combo box to Mono8, the entry shown before.
    void aPixelFormatTheCameraAnswersDifferentlyIsUndone() {
        auto writes = std::make_shared<WriteLog>();
        auto failReads = std::make_shared<std::atomic<bool>>(false);
        m_cameras->modelManager(0).setString("PixelFormat", "Mono8");
        RecordingHost host;
        QWidget* page = showPage(host, odd(writes, failReads));
        QVERIFY(page);
        auto* box = child<QComboBox>(page, names::kPixelFormatBox);
        QCOMPARE(box->currentText(), QStringLiteral("Mono8"));
        // Drops any writes made while the page was being built, so the log below holds just what
        // the user's choice caused.
        writes->clear();
        // Must exist before the choice is made: the message box is modal and would otherwise hold
        // up setCurrentText() until someone closes it.
        brindle::qttest::ModalResponder responder;
        QSignalSpy changed(box, &QComboBox::currentTextChanged);
        box->setCurrentText(QStringLiteral("RGB8"));
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen().at(0).title, QStringLiteral("Setting value failed"));
        QCOMPARE(responder.seen().at(0).text, QStringLiteral("The selected pixel format RGB8 is not available."));
        QCOMPARE(box->currentText(), QStringLiteral("Mono8"));
        // Put back without a signal: the slot ran once, so one write.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(writes->entries(), QStringList{"PixelFormat=Mono12"});
        QVERIFY(m_extension->unload(&host));
    }

    // A choice made on the page replaces the one before it on the camera.
    void aChoiceMadeOnThePageReachesTheCamera_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("chosen");
        // The start and the chosen entry differ in each row. Selecting the current entry again
        // would emit no change signal, and the slot would not run.
        QTest::newRow("pixel format, Mono12 to RGB8") << QString(names::kPixelFormatBox) << "PixelFormat"
                                                      << "Mono12"
                                                      << "RGB8";
        QTest::newRow("pixel format, RGB8 to Mono8") << QString(names::kPixelFormatBox) << "PixelFormat"
                                                     << "RGB8"
                                                     << "Mono8";
        QTest::newRow("colour filter, None to BayerRG") << QString(names::kColorFilterBox) << "PixelColorFilter"
                                                        << "None"
                                                        << "BayerRG";
        QTest::newRow("colour filter, BayerRG to White") << QString(names::kColorFilterBox) << "PixelColorFilter"
                                                         << "BayerRG"
                                                         << "White";
    }
    void aChoiceMadeOnThePageReachesTheCamera() {
        QFETCH(QString, box);
        QFETCH(QString, feature);
        QFETCH(QString, before);
        QFETCH(QString, chosen);
        VYX::FeatureManager& camera = m_cameras->modelManager(0);
        // Written before the page exists, so the box has to open with this entry, which is checked
        // before the choice is made.
        camera.setString(feature.toUtf8().constData(), before.toStdString());
        RecordingHost host;
        QWidget* page = showPage(host, m_cameras->features(0));
        QVERIFY(page);
        auto* combo = child<QComboBox>(page, box);
        QCOMPARE(combo->currentText(), before);
        // setCurrentText() does nothing on a non-editable box that lacks the entry. This check
        // turns that case into a clear failure.
        QVERIFY2(combo->findText(chosen) >= 0, qPrintable(chosen));
        brindle::qttest::ModalResponder responder;
        combo->setCurrentText(chosen);
        QCOMPARE(responder.count(), 0);
        // Reads the value back from the camera, because the box would show the chosen entry even
        // if nothing had been written.
        std::string held;
        camera.getString(feature.toUtf8().constData(), held);
        QCOMPARE(QString::fromStdString(held), chosen);
        QCOMPARE(combo->currentText(), chosen);
        QVERIFY(logsOf(host).isEmpty());
        QVERIFY(m_extension->unload(&host));
    }

    // The icon needs both conditions, Mono8 and a colour camera; the second and third rows each
    // take one away.
    void mono8OnAColourCameraShowsTheInfoIcon_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("colour");
        QTest::addColumn<bool>("shown");
        QTest::newRow("colour camera, Mono8") << "Mono8" << true << true;
        QTest::newRow("colour camera, Mono12") << "Mono12" << true << false;
        QTest::newRow("mono camera, Mono8") << "Mono8" << false << false;
    }
    void mono8OnAColourCameraShowsTheInfoIcon() {
        QFETCH(QString, format);
        QFETCH(bool, colour);
        QFETCH(bool, shown);
        m_cameras->modelManager(0).setString("PixelFormat", format.toStdString());
        RecordingHost host;
        // A mono camera is represented by a feature list without PixelColorFilter.
        QWidget* page = showPage(host, colour ? m_cameras->features(0) : without("PixelColorFilter"));
        QVERIFY(page);
        auto* box = child<QComboBox>(page, names::kPixelFormatBox);
        QCOMPARE(box->currentText(), format);
        // The plug-in has its own copy of the icon class: found by class name beside the box.
        InfoIcon* icon = nullptr;
        // A typed search for InfoIcon compares meta-objects, and those of the plug-in's copy are
        // different ones. The search therefore goes through QLabel and the object name, then
        // compares class names as text. The shared parent picks the icon beside this box from the
        // others on the page.
        for (auto* candidate : page->findChildren<QLabel*>(QStringLiteral("InfoIcon"))) {
            if (QLatin1String(candidate->metaObject()->className()) == QLatin1String("InfoIcon") &&
                candidate->parentWidget() == box->parentWidget()) {
                icon = static_cast<InfoIcon*>(candidate);
            }
        }
        QVERIFY(icon);
        QCOMPARE(icon->message(), names::kMono8Info);
        // The icon exists in all three rows and just its visibility differs. isVisible() can be
        // true here because showPage() has shown the window.
        QCOMPARE(icon->isVisible(), shown);
        // A mono camera still gets its views.
        QCOMPARE(child<QSpinBox>(page, names::kVerticalBinningBox)->value(), 2);
        QVERIFY(logsOf(host).isEmpty());
        QVERIFY(m_extension->unload(&host));
    }

    void theHeightFollowsTheTriggerSelector_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("FrameActive") << "FrameActive"
                                     << "" << false;
        QTest::newRow("FrameStart") << "FrameStart"
                                    << "1024" << true;
    }
    void theHeightFollowsTheTriggerSelector() {
        QFETCH(QString, selector);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        m_cameras->modelManager(0).setString("TriggerSelector", selector.toStdString());
        RecordingHost host;
        QWidget* page = showPage(host, m_cameras->features(0));
        QVERIFY(page);
        auto* height = child<QSpinBox>(page, names::kHeightBox);
        // Compares the text and not the value, since a spin box has a number even while it
        // displays nothing.
        QCOMPARE(height->text(), text);
        QCOMPARE(height->isEnabled(), enabled);
        QVERIFY(m_extension->unload(&host));
    }

    void aBinningChangeLogsWidthAndOffset() {
        RecordingHost host;
        QWidget* page = showPage(host, m_cameras->features(0));
        QVERIFY(page);
        // The object name belongs to the surrounding widget, so the actual spin box is searched
        // inside it.
        auto* container = child<QWidget>(page, names::kHorizontalBinningBox);
        auto* binning = container->findChild<QSpinBox*>();
        QVERIFY(binning);
        // Forgets the calls made while the page was built, so the log lines below come from the
        // binning step alone.
        host.clearCalls();
        binning->stepUp();
        std::int64_t stored = 0;
        m_cameras->modelManager(0).getInt("BinningHorizontal", &stored);
        QCOMPARE(stored, std::int64_t(2));
        // Changing the binning leaves Width and OffsetX of this test camera alone, so old and new
        // values are equal. The page logs both lines even so, at level 2 of the message log.
        QCOMPARE(logsOf(host, "logMessage"),
                 QStringList({"2:[Acquisition control: Image Format] The image width is changed from 4096 to value "
                              "4096 pixels",
                              "2:[Acquisition control: Image Format] The OffsetX value is changed from 512 to value "
                              "512 pixels"}));
        QVERIFY(m_extension->unload(&host));
    }

    void aFailingColourFilterIsLoggedInsideItsSlot() {
        auto writes = std::make_shared<WriteLog>();
        auto failReads = std::make_shared<std::atomic<bool>>(false);
        RecordingHost host;
        // The page is built while reads still work. They fail just during the choice below and
        // work again before the page is unloaded.
        QWidget* page = showPage(host, odd(writes, failReads));
        QVERIFY(page);
        host.clearCalls();
        *failReads = true;
        // init() left the filter at None, so this is a real change and runs the slot.
        child<QComboBox>(page, names::kColorFilterBox)->setCurrentText(QStringLiteral("BayerRG"));
        *failReads = false;
        const QStringList logs = logsOf(host);
        QCOMPARE(logs.size(), 1);
        // Checks level 0 and the fixed start of the message; the error text after it is left open.
        QVERIFY2(logs.at(0).startsWith("0:Error in setting the pixel color filter. Error: "), qPrintable(logs.at(0)));
        QVERIFY(m_extension->unload(&host));
    }

    // The diagram is drawn from the camera: the image's bar lies on the sensor line where its
    // offset and width put it, and the texts name the camera's values.
    void theSizeDiagramShowsTheCameraValues() {
        RecordingHost host;
        m_cameras->serve(host, 0);
        QVERIFY(m_extension->initialize(&host));
        host.pageTabs()->resize(900, 1000);
        host.pageTabs()->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.pageTabs()));
        // The plug-in has its own copy of the view's class: found by its name.
        QGraphicsView* view = nullptr;
        // A typed search would miss the plug-in's SvgView for the same reason as with the icon.
        // inherits() compares class names, so it finds the view through its Qt base class.
        for (QGraphicsView* candidate : host.pageTabs()->findChildren<QGraphicsView*>())
            if (candidate->inherits("SvgView")) view = candidate;
        QVERIFY(view != nullptr);
        // Waits with a timeout until the view is visible and has its document, instead of relying
        // on both being ready right after the window appears.
        QTRY_VERIFY(view->isVisible() && !view->property("document").toByteArray().isEmpty());
        const QByteArray document = view->property("document").toByteArray();
        for (const char* shown : {"Sensor line: 8192 pixels", "Offset X: 512", "Width: 4096", "Height: 1024 lines"})
            QVERIFY2(document.contains(shown), shown);

        const QImage picture = view->viewport()->grab().toImage();
        // Samples every second pixel in both directions. An empty or unrendered view would give a
        // single colour.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2) colours.insert(picture.pixel(x, y));
        QVERIFY2(colours.size() > 3, "the diagram is one colour");
        // The bar of the image on the sensor line: 560 pixels stand for the 8192 of the sensor.
        const QPoint origin = view->mapFromScene(QPointF(0, 0));
        // The sensor line's rectangle starts at y = 34 and is 16 high, so 42 is its middle. The
        // dashed guides start at y = 56 and do not cross this row.
        const int row = origin.y() + 42;
        int left = -1;
        int right = -1;
        for (int x = 0; x < picture.width(); ++x) {
            // Matches the bar's exact fill colour, so the grey sensor line and the darker outline
            // are not counted. The first hit gives the left edge and the last one the right edge.
            if (picture.pixel(x, row) == qRgb(0x6f, 0xa8, 0xdc)) {
                if (left < 0) left = x;
                right = x;
            }
        }
        // The same scaling as in the diagram: 20 + 560 * 512 / 8192 = 55, and 560 * 4096 / 8192 =
        // 280 more gives 335, both counted from the diagram's origin.
        const double start = origin.x() + 20 + 560.0 * 512 / 8192;
        const double end = start + 560.0 * 4096 / 8192;
        // Three pixels of tolerance leave room for the outline and for smoothed edges. If the
        // colour was not found, both ends are -1 and cannot match two positions that are 280
        // apart.
        QVERIFY2(std::abs(left - start) <= 3 && std::abs(right - end) <= 3,
                 qPrintable(QStringLiteral("bar %1..%2, expected %3..%4").arg(left).arg(right).arg(start).arg(end)));
        QVERIFY(!brindle::qttest::saveScreenshot(view, "pages", "image_size_diagram").isEmpty());
        QVERIFY(m_extension->unload(&host));
    }

    // Opens the page with Mono8 on a camera that has a colour filter, so the picture includes the
    // info icon. It is saved for viewing and not compared; an empty result from saveScreenshot()
    // fails the test.
    void screenshot() {
        m_cameras->modelManager(0).setString("PixelColorFilter", "BayerRG");
        m_cameras->modelManager(0).setString("PixelFormat", "Mono8");
        m_cameras->modelManager(0).setString("TriggerMode", "On");
        RecordingHost host;
        m_cameras->serve(host, 0);
        QVERIFY(m_extension->initialize(&host));
        host.pageTabs()->resize(900, 1000);
        host.pageTabs()->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.pageTabs()));
        QVERIFY(!brindle::qttest::saveScreenshot(host.pageTabs(), "pages", "image_format").isEmpty());
        QVERIFY(m_extension->unload(&host));
    }

private:
    // Builds the page for the features and shows it; null when the page was refused.
    QWidget* showPage(RecordingHost& host, const FeatureList& features) {
        // Has to precede initialize(), which asks the host for the feature list.
        serveList(host, features);
        if (!m_extension->initialize(&host)) return nullptr;
        host.pageTabs()->resize(900, 1000);
        host.pageTabs()->show();
        // The page belongs to the host's tabs and is destroyed by unload(), so the pointer must
        // not be used after that.
        return host.group(kGroup)->widget(0);
    }

    // Shortens the list and leaves the camera alone: the remaining features are the same shared
    // objects, so writes made by the page still reach camera 0.
    FeatureList without(const std::string& name) const {
        FeatureList out;
        for (const auto& feature : m_cameras->features(0)) {
            if (nameOf(feature) != name) out.push_back(feature);
        }
        return out;
    }

    // Camera 0 with PixelFormat and PixelColorFilter behaving oddly, writes recorded.
    FeatureList odd(const std::shared_ptr<WriteLog>& writes,
                    const std::shared_ptr<std::atomic<bool>>& failReads) const {
        FeatureList out;
        for (const auto& feature : m_cameras->features(0)) {
            const std::string name = nameOf(feature);
            if (name == "PixelFormat") {
                // Gets a flag of its own that stays false, so pixel format reads keep working when
                // a test arms failReads. Just the substitution of RGB8 is odd here.
                out.push_back(
                    std::make_shared<OddCameraFeature>(feature, writes, std::make_shared<std::atomic<bool>>(false)));
            } else if (name == "PixelColorFilter") {
                // Takes the caller's flag, so arming it affects reads of the colour filter alone.
                out.push_back(std::make_shared<OddCameraFeature>(feature, writes, failReads));
            } else {
                out.push_back(feature);
            }
        }
        return out;
    }

    std::unique_ptr<PageCameras> m_cameras;
    // The build defines the macro as the path of the plug-in file; the tests load that file
    // instead of linking its classes.
    QPluginLoader m_loader{QStringLiteral(IMAGE_FORMAT_PLUGIN)};
    // Owned by the plug-in loader, so it is not deleted here.
    ViewerExtensionInterface* m_extension = nullptr;
};

// Creates the application object that the widgets need and runs the private slots. The generated
// source is included after it because the class with Q_OBJECT is defined in a source file, not in
// a header.
QTEST_MAIN(ImageFormatPageTest)
#include "image_format_test.moc"
