// A camera's feature pages in the window: the search and the tree buttons, the data stream
// pages, the feature dump and the user-set result boxes (fixture: LifecycleTest.h).
#include <algorithm>
#include <memory>

#include <QFile>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "LifecycleTest.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "panels/FeatureTreeFilterModel.h"
#include "panels/FeatureTreeModel.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/SearchLineEdit.h"

using brindle::qttest::child;
using lifecycletest::kWaitMs;
using lifecycletest::lines;
using lifecycletest::Producer;

// Drives a real main window against mock producers and checks what the operator would see: pages,
// log lines, dumped files and message boxes. Each test builds its own window first and its
// Producer second, then opens camera 0 through both, so no page, log or configuration object is
// handed from one test to the next. Locals die in reverse order, so the producer goes away while
// the window is still alive. Slots and signals are fired directly where a click would need more
// set-up.
void LifecycleTest::searchFollowsPageAndButtons() {
    MarloMainWindow window;
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    // The button is off while no camera is open; the slot itself warns.
    QVERIFY(QMetaObject::invokeMethod(&window, "onFTRefreshClicked"));
    QVERIFY(lines(log).contains("[WARNING]: Tree Widget is not present to refresh features."));

    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    QVERIFY(open(window, producer, 0) != nullptr);
    // Polled, because the button may become enabled only after open() has returned.
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(&window, "refreshFeatureTree_btn")->isEnabled(), kWaitMs);
    // Tab widgets are nested: the outer one holds a page per camera, and that page is itself a tab
    // widget with the module trees, device at 0 and system at 2.
    auto* tab = qobject_cast<QTabWidget*>(child<QTabWidget>(&window, "featureTreeTabWidget")->widget(0));
    auto* device = qobject_cast<FeatureTreeWidget*>(tab->widget(0));
    auto* system = qobject_cast<FeatureTreeWidget*>(tab->widget(2));
    auto* search = window.findChild<SearchLineEdit*>();
    QVERIFY(search != nullptr);

    // Reads the filter model rather than the line edit, so the checks see the filter really
    // applied to each tree.
    auto pattern = [](FeatureTreeWidget* tree) { return tree->filterModel()->filterRegularExpression().pattern(); };
    search->setText("Device");
    QCOMPARE(pattern(device), QString("Device"));
    // A page out of view must keep its own filter while the operator types.
    QCOMPARE(pattern(system), QString());
    tab->setCurrentIndex(2);
    // The search in force reaches the page now in view at once ...
    QCOMPARE(pattern(system), QString("Device"));
    // ... and only that page follows later words.
    search->setText("Gain");
    QCOMPARE(pattern(system), QString("Gain"));
    QCOMPARE(pattern(device), QString("Device"));

    search->setText("");
    auto* collapse = child<QPushButton>(&window, "collapseFeatureTree_btn");
    QStringList tips;
    // The starting state is not assumed: two clicks on a toggle must show both tooltips in either
    // order, hence the sort before the comparison.
    for (int i = 0; i < 2; ++i) {
        collapse->click();
        tips << collapse->toolTip();
        const QString icon = tips.last() == "Collapse All" ? ":/minus.png" : ":/plus.png";
        // QIcon has no equality operator, so both icons are rendered at the same size and compared
        // as images.
        QCOMPARE(collapse->icon().pixmap(16, 16).toImage(), QIcon(icon).pixmap(16, 16).toImage());
    }
    std::sort(tips.begin(), tips.end());
    QCOMPARE(tips, (QStringList{"Collapse All", "Expand All"}));

    // Drops the warning provoked at the start, which would otherwise match the "Tree Widget"
    // filter below.
    log.clear();
    // QPointer turns null when its object is destroyed. No event loop runs after the click, so the
    // refresh must have deleted the old source model before click() returns.
    QPointer<QObject> model = system->sourceModel();
    // The refresh then runs with a tooltip that is neither of the two texts the toggle uses.
    collapse->setToolTip(QString());
    child<QPushButton>(&window, "refreshFeatureTree_btn")->click();
    QVERIFY(model.isNull());
    QVERIFY(lines(log).filter("Tree Widget").isEmpty());
}

// Two separate scopes, so the first window and producer are gone before the second producer
// starts. The first covers the life of a stream's page, the second the buffer count stored per
// stream id.
void LifecycleTest::dataStreamPages() {
    {
        MarloMainWindow window;
        Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "streams=3");
        Marlo::IDevice* camera = open(window, producer, 0);
        QVERIFY(camera != nullptr);
        DataStreamQt* stream = camera->getDataStream(1);
        QVERIFY(stream != nullptr);
        const vyxDataStreamInfo info = stream->streamInfo();
        QCOMPARE(window.openDataStreamFeatureTab(nullptr, info, stream), -1);
        QCOMPARE(window.openDataStreamFeatureTab(camera, info, stream), 0);
        // Opening the same stream again also reports 0 but must add no page: 4 module pages +
        // stream 0 + this one = 6, where a duplicate would give 7.
        QCOMPARE(window.openDataStreamFeatureTab(camera, info, stream), 0);
        QTabWidget* tab = window.findDeviceFeatureTab(camera);
        QVERIFY(tab != nullptr);
        // The four module pages, the page of stream 0 (its default display) and this one.
        QCOMPARE(tab->count(), 6);
        QCOMPARE(tab->tabText(5), QString("Data Stream"));
        // The page is named after the camera's handle, not the stream's.
        QCOMPARE(tab->widget(5)->objectName(), QString::number(camera->VYX::Camera::nativeHandle()) + "_treeView");
        // The page goes with its stream.
        stream->close();
        QCOMPARE(tab->count(), 5);
    }
    {
        // On the recording transport layer a stream gets a buffer count once.
        MarloMainWindow window;
        Producer producer(MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "streams=3");
        Marlo::IDevice* camera = open(window, producer, 0);
        QVERIFY(camera != nullptr);
        DataStreamQt* stream = camera->getDataStream(2);
        const vyxDataStreamInfo info = stream->streamInfo();
        const QString id = QString::fromUtf8(info.streamId);
        std::shared_ptr<ConfigData> config = window.config();
        // Nothing may be stored beforehand, or the 64 below would not prove that opening the page
        // wrote it.
        QVERIFY(!config->hasNumBuffersForStream(id));
        QCOMPARE(window.openDataStreamFeatureTab(camera, info, stream), 0);
        QCOMPARE(config->getNumBuffersForStream(id), 64);

        vyxDataStreamInfo high = info;
        // Only the info is changed; the stream object stays the same. Index 2 received 64 buffers
        // and index 5 receives 4, so the default follows the index in the info.
        high.streamIndex = 5;
        qstrcpy(high.streamId, "HighStream5");
        QCOMPARE(window.openDataStreamFeatureTab(camera, high, stream), 0);
        QCOMPARE(config->getNumBuffersForStream("HighStream5"), 4);

        vyxDataStreamInfo stored = info;
        qstrcpy(stored.streamId, "StoredStream");
        // The index is still 2, whose default is 64, so a surviving 7 shows that a stored count
        // wins over the default.
        config->setNumBuffersForStream("StoredStream", 7);
        QCOMPARE(window.openDataStreamFeatureTab(camera, stored, stream), 0);
        QCOMPARE(config->getNumBuffersForStream("StoredStream"), 7);
    }
}

// Dumps the writable feature names, one per line, over an existing file, then through the file
// dialog, then to a path that cannot be created.
void LifecycleTest::dumpReplacesLongerFile() {
    MarloMainWindow window;
    window.config()->setFeatureVisibilityLevel(2);
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    Marlo::IDevice* camera = open(window, producer, 0);
    QVERIFY(camera != nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath("features.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 5000 lines of 39 bytes make 195000 bytes, so a dump that overwrote without truncating
        // would leave stale lines at the end. The scope closes the file, flushing it before the
        // window writes.
        for (int i = 0; i < 5000; ++i) old.write("stale line of an older and longer dump\n");
    }
    window.saveFeaturesToTXT(camera, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList names = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(names.filter("stale").isEmpty());
    // Writable features the user's level shows; read-only and guru ones are left out.
    QVERIFY(names.contains("Width"));
    QVERIFY(names.contains("UserSetSelector"));
    QVERIFY(!names.contains("DeviceModelName"));
    QVERIFY(!names.contains("DeviceReset"));
    QVERIFY(!names.contains("Root"));

    // The same dump to a path the operator chooses.
    brindle::qttest::ModalResponder responder;
    // The answer is queued first, because the slot runs directly on this thread and the dialog
    // opens inside it.
    responder.answerFileDialog(dir.filePath("chosen.txt"));
    QVERIFY(QMetaObject::invokeMethod(&window, "onSaveFeatures", Q_ARG(Marlo::IDevice*, camera)));
    QFile chosen(dir.filePath("chosen.txt"));
    QVERIFY(chosen.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(chosen.readAll()).split('\n', Qt::SkipEmptyParts), names);

    // Created only now, so the comparison demands exactly one log line, from the failing save.
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    // QFile does not create parent directories, so opening this path fails.
    const QString unwritable = dir.filePath("missing/features.txt");
    window.saveFeaturesToTXT(camera, unwritable);
    QCOMPARE(lines(log), QStringList{"[ERROR] - Couldn't create the file"});
    QVERIFY(!QFile::exists(unwritable));
}

// On success "first" is the whole text; on failure the test appends the description for the row's
// error code.
void LifecycleTest::userSetResultBoxes_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("first");  // the text up to the error description
    QTest::newRow("load succeeded") << false << 0 << "Setting User Set is succeeded"
                                    << "Successfully set the user set - \"UserSet1\".";
    QTest::newRow("load failed") << false << -1010 << "Setting User Set is failed."
                                 << "Failed to set the user set - \"UserSet1\". \nError Description: ";
    QTest::newRow("save succeeded") << true << 0 << "Saving User Set is succeeded"
                                    << "Successfully saved the current settings to user set - \"UserSet1\".";
    QTest::newRow("save failed") << true << -1010 << "Saving User Set is failed."
                                 << "Failed to save current settings to user set - \"UserSet1\". \nError Description: ";
}

// Emits the tree's result signals itself, so a failure can be shown without making a real load or
// save fail.
void LifecycleTest::userSetResultBoxes() {
    QFETCH(bool, save);
    QFETCH(int, error);
    QFETCH(QString, title);
    QFETCH(QString, first);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    Marlo::IDevice* camera = open(window, producer, 0);
    QVERIFY(camera != nullptr);
    // Selects the set that the expected texts name; the signals carry only the error code.
    QCOMPARE(vyxSetFeatureEnum(camera->VYX::Camera::nativeHandle(), "UserSetSelector", "UserSet1", 3), 0);
    auto* tab = window.findDeviceFeatureTab(camera);
    auto* tree = qobject_cast<FeatureTreeWidget*>(tab->widget(0));
    QVERIFY(tree != nullptr);
    QString text = first;
    if (error != 0) {
        char description[50] = {};
        vyxGetErrorDescription(error, description, sizeof(description));
        // Guarantees termination even if the description fills all 50 bytes, leaving at most 49 of
        // text.
        description[sizeof(description) - 1] = '\0';
        text += QString::fromUtf8(description) + ".";
    }
    // Must exist before the emit, so that it is ready when the box opens.
    brindle::qttest::ModalResponder responder;
    if (save)
        emit tree->userSetSaveResultSent(error);
    else
        emit tree->userSetLoadResultSent(error);
    QVERIFY(responder.waitForCount(1, kWaitMs));
    QCOMPARE(responder.seen().first().title, title);
    QCOMPARE(responder.seen().first().text, text);
}
