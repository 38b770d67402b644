// The central displays alone over test-producer cameras in a device table, a fake desktop
// and recorded links: the stream list, displays that follow their stream's check box and
// leave the registry and the listeners with their last display, one camera's displays
// closed while the other's stay, and still images from disk. The displays draw through
// OpenGL, hence the X server.
#include <memory>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <hostile/HostileFiles.h>

#include "display/central/CentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "shell/CentralDisplays.h"
#include "shell/DeviceTable.h"
#include "shell/DisplayRegistry.h"
#include "shell/FrameburstCommand.h"
#include "shell/ImageDelivery.h"
#include "shell/MessageLog.h"
#include "shell/WindowState.h"
#include "PartTest.h"
#include "PluginTestSupport.h"

using brindle::shell::CentralDisplays;

namespace {

// Exercises the stream list and the displays without a main window class around them. The Rig
// wires CentralDisplays to a device table, an image delivery and two links that open a stream and
// supply a camera's command. Checking a stream's row creates a display, asks for the stream to be
// opened and enters the display in the delivery's registry; unchecking undoes this. The tests
// follow that path from both ends, through the list widget and through the registry, the listeners
// and the recorded requests. Still images take a shorter way, from a file chosen on the fake
// desktop to a tab or an error box.
constexpr std::uint32_t kMono8 = 0x01080001;

struct Rig : parttest::Desk {
    explicit Rig(const QByteArray& config, int count) : producer(config) {
        window.resize(800, 600);
        // A count of 0 opens no camera, which is all the still image tests need.
        for (std::size_t id = 0; id < static_cast<std::size_t>(count) && id < producer.devices.size(); ++id) {
            CameraQt* camera = producer.openInto(devices, id, id, settings);
            // The streams get their format but stay closed here; opening them is left to the link
            // given to displays, so a test can see that it was asked.
            for (DataStreamQt* stream : camera->getDataStreams()) stream->setSupportedPixelFormats({kMono8});
            cameras.push_back(camera);
        }
    }
    // The order matters: delivery stops before the displays it feeds are dropped, and the
    // commands, which were made from device pointers, go before the table lets go of the cameras.
    ~Rig() {
        delivery.stop();
        displays.dropForExit();
        commands.clear();
        devices.clear();
    }
    // Creates a tab widget only when the splitter has none, so repeated calls return the same one.
    // Tests call it first to give new displays and images a place to go.
    CustomTabWidget* firstTabs() {
        const QList<CustomTabWidget*> tabs = splitter->getTabWidgets();
        return tabs.isEmpty() ? splitter->addCustomTabWidget() : tabs.first();
    }
    // Searches the whole widget tree below the window, so it also finds a display that has already
    // left the registry.
    int displayCount() { return static_cast<int>(window.findChildren<CentralDisplay*>().size()); }

    plugintest::Producer producer;
    std::shared_ptr<ConfigData> settings = std::make_shared<ConfigData>();
    QListWidget streams{&window};
    QLabel streamsLabel{&window};
    // Allocated with the window as parent and not deleted by the Rig. The list and the label are
    // members instead, and are destroyed before the window, which belongs to the base.
    CustomSplitter* splitter = new CustomSplitter(&window);
    QAction loadImage, saveImage, sync, start, snap, imageView;
    DeviceTable devices{&window};
    std::vector<CameraQt*> cameras;
    // Declared before state, whose file lies in it: the folder exists when the path is built and
    // is removed after state is gone.
    QTemporaryDir stateFolder;
    brindle::shell::WindowState state{stateFolder.filePath("windowDispState.ini")};
    // Both callbacks use displays, which is constructed further down, so they may be called only
    // once the Rig's members are complete.
    brindle::shell::ImageDelivery delivery{
        log, {[this] { return displays.getAllDataStreams(); }, [this] { return displays.listedDisplays(); }}};
    QStringList opened;  // streams the displays asked to open
    // Owns the commands, one for each device, made when the link below is first asked for it.
    std::map<Marlo::IDevice*, std::unique_ptr<Marlo::FrameburstCommand>> commands;
    CentralDisplays displays{
        {&window, &streams, &streamsLabel, splitter, &loadImage, &saveImage, &sync, &start, &snap, &imageView},
        devices,
        delivery,
        log,
        desktop.services(),
        settings,
        state,
        {[this](Marlo::IDevice*, const vyxDataStreamInfo& info, DataStreamQt* stream) {
             // Recorded before the check for an open stream, so a repeated request shows up in the
             // list as well.
             opened << QString::fromUtf8(info.streamName);
             if (stream != nullptr && !stream->isOpen()) stream->open();
             return 0;
         },
         [this](Marlo::IDevice* device) -> Marlo::ICommand* {
             // Indexing inserts an empty pointer for a new device and the next line fills it.
             // Later calls for that device return the same command, still owned by the map.
             auto& command = commands[device];
             if (!command) command = std::make_unique<Marlo::FrameburstCommand>(device);
             return command.get();
         }}};
};

}  // namespace

class CentralDisplaysTest : public parttest::PartTest {
    Q_OBJECT

public:
    CentralDisplaysTest() : PartTest(Library::Opened) {}

private slots:
    // A single stream is checked and its list stays hidden, as there is nothing to choose. With
    // two, the first is checked and the list is shown.
    void streamList_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("rows");  // text, then "+" checked or "-"
        QTest::addColumn<bool>("listShown");
        QTest::newRow("one stream") << QByteArray("streams=1;period_us=0")
                                    << QStringList({"Data stream #0 Device ID #5 +"}) << false;
        QTest::newRow("two streams") << QByteArray("streams=2;period_us=0")
                                     << QStringList({"Data stream #0 Device ID #5 +", "Data stream #1 Device ID #5 -"})
                                     << true;
    }
    void streamList() {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, rows);
        QFETCH(bool, listShown);
        Rig rig(config, 1);
        QCOMPARE(rig.cameras.size(), std::size_t{1});
        // A child of a hidden window counts as invisible, so without this the expected visible
        // list in the second row could not be seen.
        rig.window.show();
        vyxDataStreamInfo last{};
        // The 5 is just the number for the row texts, not the camera's place in the table. The
        // return value is the number of rows, and last receives the final stream's info, so two
        // rows give index 1.
        QCOMPARE(rig.displays.listStreams(rig.cameras[0], 5, last), int(rows.size()));
        QStringList listed;
        for (int row = 0; row < rig.streams.count(); ++row)
            listed << rig.streams.item(row)->text() +
                          (rig.streams.item(row)->checkState() == Qt::Checked ? " +" : " -");
        QCOMPARE(listed, rows);
        QCOMPARE(last.streamIndex, std::uint32_t(rows.size() - 1));
        QCOMPARE(rig.streams.isVisible(), listShown);
        rig.displays.clearDeviceStreamList(rig.cameras[0]);
        QCOMPARE(rig.streams.count(), 0);
    }

    // A display joins its stream's item and the registry; the stream's last display leaves
    // both, closes the stream and takes its listener.
    void displaysFollowTheirStream() {
        Rig rig("streams=2;period_us=0", 1);
        CameraQt* camera = rig.cameras[0];
        vyxDataStreamInfo last{};
        // Listing checks the first row but creates no display, so the second stream, still
        // unchecked, is the one the test switches on.
        rig.displays.listStreams(camera, 0, last);
        rig.firstTabs();
        QSignalSpy created(&rig.displays, &CentralDisplays::displayCreated);
        QSignalSpy closed(&rig.displays, &CentralDisplays::displayTabClosed);
        QListWidgetItem* second = rig.streams.item(1);
        second->setCheckState(Qt::Checked);
        QCOMPARE(created.count(), 1);
        // The row carries its stream's info as user data. Comparing the whole list shows that no
        // other stream was asked to open.
        QCOMPARE(rig.opened, QStringList({second->data(Qt::UserRole).value<vyxDataStreamInfo>().streamName}));
        CentralDisplay* display = rig.displays.activeDisplay();
        QVERIFY(display != nullptr);
        QVERIFY(rig.delivery.registry()->contains(display));
        QCOMPARE(rig.delivery.listeners().size(), std::size_t{1});
        QCOMPARE(rig.displays.listedDisplays(), std::vector<CentralDisplay*>({display}));
        // An entry for the camera shows that the new display asked for its command.
        QVERIFY(rig.commands.count(camera) == 1);
        DataStreamQt* stream = camera->getDataStream(1);
        QVERIFY(stream->isOpen());

        second->setCheckState(Qt::Unchecked);
        QCOMPARE(closed.count(), 1);
        // The display has to be gone as soon as the box is unchecked; the event loop does not run
        // in between.
        QCOMPARE(rig.displayCount(), 0);
        QVERIFY(rig.delivery.registry()->displaysOf(stream->typeName()).empty());
        QVERIFY(rig.delivery.listeners().empty());
        QVERIFY(!stream->isOpen());
    }

    void closingOneCameraKeepsTheOthersDisplays() {
        Rig rig("devices=2;period_us=0", 2);
        QCOMPARE(rig.cameras.size(), std::size_t{2});
        for (CameraQt* camera : rig.cameras) {
            vyxDataStreamInfo last{};
            rig.displays.listStreams(camera, 0, last);
            rig.displays.createDefaultCentralDisplay(camera);
        }
        QCOMPARE(rig.displayCount(), 2);
        // Two displays exist at this point, one per camera, and this must remove only the first
        // camera's.
        rig.displays.closeDisplaysOf(rig.cameras[0]);
        const QList<CentralDisplay*> left = rig.window.findChildren<CentralDisplay*>();
        QCOMPARE(left.size(), 1);
        // Leads from the remaining display's stream name back to its camera, which proves that the
        // right one was kept.
        QCOMPARE(rig.displays.deviceOfStream(left.front()->getDataStreamName()), rig.cameras[1]);
    }

    // A FIFO, a folder or a huge file typed in as the image: refused at once in the box,
    // naming the file and why; no tab is added.
    void stillImagesThatAreNoFiles_data() {
        QTest::addColumn<QString>("name");
        // The kind travels through the table as an int and is cast back to the enum in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        using brindle::testing::Hostile;
        QTest::newRow("FIFO as TIFF") << "picture.tif" << int(Hostile::Fifo) << "not a regular file (a FIFO)";
        QTest::newRow("FIFO as PNG") << "picture.png" << int(Hostile::Fifo) << "not a regular file (a FIFO)";
        QTest::newRow("folder as PNG") << "picture.png" << int(Hostile::Folder) << "not a regular file (a folder)";
        // The limit in the message is 1024 * 1024 * 1024 bytes, or 1 GiB.
        QTest::newRow("huge PNG") << "picture.png" << int(Hostile::Huge) << "larger than 1073741824 bytes";
    }
    void stillImagesThatAreNoFiles() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        Rig rig("period_us=0", 0);
        rig.firstTabs();
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        brindle::testing::makeHostile(static_cast<brindle::testing::Hostile>(kind), path.toStdString());
        rig.desktop.chosenFiles.push_back(path);
        // Opening a FIFO for reading can block until somebody writes to it, so the load runs under
        // a time limit instead of hanging the test.
        brindle::testing::runBounded(QTest::currentDataTag(), [&] { rig.loadImage.trigger(); });
        QCOMPARE(rig.firstTabs()->count(), 0);
        QCOMPARE(rig.desktop.boxes.size(), std::size_t{1});
        const QString text = rig.desktop.boxes[0].text;
        // The text is made of lines: a fixed sentence, the path, then the reason. Just the
        // beginning is compared, so more may follow the reason.
        QVERIFY2(text.startsWith("Created image container is empty.\n" + path + "\n" + reason), qPrintable(text));
    }

    void stillImages_data() {
        QTest::addColumn<bool>("image");
        QTest::newRow("a picture") << true;
        QTest::newRow("no picture") << false;
    }
    void stillImages() {
        QFETCH(bool, image);
        Rig rig("period_us=0", 0);
        rig.firstTabs();
        QTemporaryDir folder;
        const QString path = folder.filePath("picture.png");
        if (image) {
            QImage picture(32, 16, QImage::Format_RGB888);
            picture.fill(Qt::darkGreen);
            QVERIFY(picture.save(path));
        } else {
            // The name still ends in .png, so the refusal has to come from the content. The file
            // is closed when this block ends, which puts the text on disk before the load reads
            // it.
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a picture");
        }
        rig.desktop.chosenFiles.push_back(path);
        rig.loadImage.trigger();
        QCOMPARE(rig.desktop.choosers, QStringList({"open: Load and Display Image"}));
        // The folder is remembered in both rows, whether or not the chosen file could be shown.
        QCOMPARE(rig.state.value("openImageFolder", QString()).toString(), folder.path());
        CustomTabWidget* tabs = rig.firstTabs();
        if (image) {
            QVERIFY(rig.desktop.boxes.empty());
            QCOMPARE(tabs->count(), 1);
            QVERIFY(tabs->tabText(0).startsWith("Static Image - "));
        } else {
            QCOMPARE(tabs->count(), 0);
            QCOMPARE(rig.desktop.boxes.size(), std::size_t{1});
            QCOMPARE(rig.desktop.boxes[0].title, QString("Load and Display Image"));
            // The reason on the third line is left open here, unlike in stillImagesThatAreNoFiles.
            QVERIFY(rig.desktop.boxes[0].text.startsWith("Created image container is empty.\n" + path + "\n"));
        }
    }
};

QTEST_MAIN(CentralDisplaysTest)
#include "central_displays_test.moc"
