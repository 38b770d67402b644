// Still images from disk in a display of their own, and both status bars of a display on a
// 1280 x 1024 screen (fixture: DisplaysTest.h).
#include <cstdint>

#include <QAbstractButton>
#include <QAction>
#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DisplaysTest.h"
#include "PluginTestSupport.h"
#include "display/GLImageView.h"
#include "display/ImageViewScrolled.h"
#include "display/ImgFileUtil.h"
#include "display/central/CentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/PixelFormats.h"
#include "shell/MarloMainWindow.h"

using brindle::qttest::child;
using displaystest::kArea;
using displaystest::kWaitMs;
using plugintest::Producer;
using plugintest::ScopedLogCapture;

// Each row names the file to write and the pixel format and channel count the view must report for
// it.
void DisplaysTest::stillImagesFromDisk_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<std::uint32_t>("shownFormat");
    QTest::addColumn<std::uint32_t>("channels");
    // A greyscale PNG is shown as RGB; a TIFF named in capitals goes to the TIFF reader (Mono8 kept).
    QTest::newRow("grey PNG") << "still.png" << VYX::PixelFormat::RGB8 << 3u;
    QTest::newRow("TIF in capitals") << "STILL.TIF" << VYX::PixelFormat::Mono8 << 1u;
}

// The picture is written to disk, loaded through the window's own action and read back from the
// view. The same window then has to refuse three bad files while the good still keeps its tab.
void DisplaysTest::stillImagesFromDisk() {
    QFETCH(QString, file);
    QFETCH(std::uint32_t, shownFormat);
    QFETCH(std::uint32_t, channels);
    QTemporaryDir folder;
    const QString path = folder.filePath(file);
    QImage grey(96, 48, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        // A ramp across the width, moved on by one grey level per row: x = 95 gives 255 in row 0,
        // and in row 1 the sum 256 wraps to 0. Writing through scanLine keeps to the row stride
        // QImage chose.
        for (int x = 0; x < grey.width(); ++x) grey.scanLine(y)[x] = static_cast<uchar>((x * 255 / 95 + y) % 256);
    }
    // The comparison is case-sensitive, so "STILL.TIF" takes the other branch.
    if (file.endsWith(".png")) {
        QVERIFY(grey.save(path));
    } else {
        // The stride comes from the QImage because its rows are padded to four bytes; 96 pixels
        // need no padding, so it is 96 here.
        const VYX::vyxImageInfo info{96, 48, static_cast<std::uint32_t>(grey.bytesPerLine()), 1,
                                     VYX::PixelFormat::Mono8};
        QCOMPARE(ImgFileUtil::saveTiffImage(grey.constBits(), info, path, false, "Mono8,lsb"), 0);
    }

    MarloMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    brindle::qttest::ModalResponder responder;
    // The answer is set up before the trigger, because the modal dialog runs inside trigger() and
    // the next line already expects it to be over.
    responder.answerFileDialog(path);
    child<QAction>(&window, "actionLoad_Image")->trigger();
    // One modal window means the file dialog alone; a refused file would have added a box.
    QCOMPARE(responder.count(), 1);
    // value(0) gives null for an empty list, so a missing tab widget fails the check below instead
    // of reading out of range.
    CustomTabWidget* tabs = window.centralSplitter()->getTabWidgets().value(0);
    QVERIFY(tabs != nullptr);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QString("Static Image - All Channel"));
    auto* display = qobject_cast<CentralDisplay*>(tabs->widget(0));
    QVERIFY(display != nullptr);
    GLImageView* view = display->getCentralViewer()->getImageView();
    // Only the width is waited for; height, format and channels belong to the same image info and
    // are compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(view->getDisplayedImageInfo().width, 96u, kWaitMs);
    QCOMPARE(view->getDisplayedImageInfo().height, 48u);
    QCOMPARE(view->getDisplayedImageInfo().pixelFormat, shownFormat);
    QCOMPARE(view->getDisplayedImageInfo().channels, channels);
    // The image read back from the view is waited for separately from its info.
    QTRY_VERIFY_WITH_TIMEOUT(!view->getCurrentImage().isNull(), kWaitMs);
    // The still image fills the pane it was put in.
    QVERIFY(tabs->width() > window.centralSplitter()->width() / 2);
    QVERIFY(!brindle::qttest::saveScreenshot(&window, kArea,
                                             "still_image_" + QString(QTest::currentDataTag()).replace(' ', '_'))
                 .isEmpty());

    // Unreadable files leave no tab and a box names the file and why.
    const struct {
        const char* name;
        // A byte array with a length of its own, since the content of png.tif, an 8-byte PNG
        // signature and 32 zero bytes, would end early as a plain C string.
        QByteArray content;
        // How the box text must end. Empty, as for broken.png, means that only the start of the
        // text is checked.
        const char* reason;
    } refused[] = {
        {"broken.png", "not an image", ""},
        {"empty.tif", "", "not a TIFF file, or it cannot be opened"},
        {"png.tif", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(32, '\0'),
         "not a TIFF file, or it cannot be opened"},
    };
    for (const auto& r : refused) {
        // The same folder serves all the files, and the temporary directory removes them with
        // itself.
        const QString broken = folder.filePath(r.name);
        QFile text(broken);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(r.content);
        // Closing flushes the bytes to disk before the window reads them. For empty.tif the open
        // alone has made the file.
        text.close();
        // A new capture for each file, so exactly one error line is expected every time.
        ScopedLogCapture log;
        // Forgets the windows answered so far; otherwise the first refused file would be counted
        // as 3, one from the good load and two of its own.
        responder.clear();
        responder.answerFileDialog(broken);
        child<QAction>(&window, "actionLoad_Image")->trigger();
        // The one tab is that of the good still loaded before the loop.
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(log->matching("Created image container is empty."),
                 QStringList{"ERROR|MarloMainWindow::load_display_local_image|Created image container is empty."});
        // Entry 0 is the file dialog and entry 1 the message box.
        QCOMPARE(responder.count(), 2);
        QCOMPARE(responder.seen()[1].kind, QString("QMessageBox"));
        QCOMPARE(responder.seen()[1].title, QString("Load and Display Image"));
        const QString text2 = responder.seen()[1].text;
        // The text is the log's sentence, then the path, then the reason, a line each. The path is
        // converted because Qt joins paths with forward slashes while the box shows the platform's
        // own.
        QVERIFY2(text2.startsWith("Created image container is empty.\n" + QDir::toNativeSeparators(broken) + "\n"),
                 qPrintable(text2));
        if (*r.reason != '\0') QVERIFY2(text2.endsWith(r.reason), qPrintable(text2));
    }
}

// The maximised window on a 1280 × 1024 screen beside the docks: with the network bar opened
// by "+", every label and value of both bars and of the mouse readout is seen whole.
void DisplaysTest::bothStatusBarsShowEveryValue() {
    MarloMainWindow window;
    window.show();
    // The window gets the screen's free area directly, so its size does not depend on how a window
    // manager maximises.
    window.setGeometry(window.screen()->availableGeometry());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A wider screen would leave room to spare and the test would prove nothing about 1280 pixels.
    QVERIFY(window.width() <= 1280);
    Producer producer("streams=1;period_us=0");
    QVERIFY(!producer.devices.empty());
    QVERIFY(open(window, producer, 0) != nullptr);
    CustomTabWidget* tabs = window.centralSplitter()->getTabWidgets().value(0);
    QVERIFY(tabs != nullptr);
    auto* display = qobject_cast<CentralDisplay*>(tabs->widget(0));
    QVERIFY(display != nullptr);
    auto* network = child<QWidget>(display, "networkInfosContainer");
    // The side panel as wide as the window lets pages widen it: the display keeps the rest.
    auto* panel = window.findChild<QDockWidget*>("dwGrabbing");
    QVERIFY(panel != nullptr);
    // At a width of 1280 this asks for 768 pixels, leaving the display at most 512. Qt treats it
    // as a request within the minimum and maximum sizes of the widgets.
    window.resizeDocks({panel}, {window.width() * 3 / 5}, Qt::Horizontal);
    // The button is a toggle: this click opens the network bar and the one near the end closes it.
    child<QPushButton>(display, "pushButton_3")->click();
    QTRY_VERIFY(network->isVisible());
    // Lets pending layout work run before positions are measured.
    QCoreApplication::processEvents();

    // Returns true when no wanted part is cut off, and otherwise leaves the names of the cut parts
    // in the list for the failure message.
    const auto allInView = [display](QStringList* outside) {
        // The check is polled, so names from an earlier round must not stay behind.
        outside->clear();
        for (const char* bar : {"imageInfosContainer", "networkInfosContainer", "groupBox"}) {
            // The search goes down through all levels, so the line edit inside a spin box is
            // measured too.
            QList<QWidget*> parts = child<QWidget>(display, bar)->findChildren<QWidget*>();
            for (QWidget* part : parts) {
                const bool control = qobject_cast<QComboBox*>(part) || qobject_cast<QAbstractButton*>(part) ||
                                     qobject_cast<QSlider*>(part) || qobject_cast<QSpinBox*>(part);
                // Hidden parts and mere containers are passed over; only labels, line edits and
                // controls must be seen.
                if (!part->isVisible() || (!qobject_cast<QLabel*>(part) && !qobject_cast<QLineEdit*>(part) && !control))
                    continue;
                if (control) {
                    // Subtracting the visible region from the whole rectangle leaves the covered
                    // part: a control 100 pixels wide with 10 cut off at the right leaves a strip
                    // of 10, and even one pixel counts. Controls are reported by object name
                    // alone, labels and line edits with their text as well.
                    if (!(QRegion(part->rect()) - part->visibleRegion()).isEmpty()) *outside << part->objectName();
                    continue;
                }
                // Clipped by no parent: the scroll area, the display and the window.
                if (!(QRegion(part->rect()) - part->visibleRegion()).isEmpty())
                    *outside << QStringLiteral("%1 \"%2\"")
                                    .arg(part->objectName(), qobject_cast<QLabel*>(part)
                                                                 ? qobject_cast<QLabel*>(part)->text()
                                                                 : qobject_cast<QLineEdit*>(part)->text());
            }
        }
        return outside->isEmpty();
    };
    QStringList outside;
    // The list lives outside the lambda so that the message can name the parts still cut off when
    // the wait ends.
    QTRY_VERIFY2(allInView(&outside), qPrintable(outside.join(", ")));
    const auto* bottom = child<QScrollArea>(display, "scrollArea");
    // A maximum of 0 means the content is no wider than its viewport, so nothing has to be
    // scrolled to sideways.
    QCOMPARE(bottom->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(child<QScrollArea>(display, "scrollArea_3")->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!brindle::qttest::saveScreenshot(&window, QStringLiteral("shell"), "status_bars_1280").isEmpty());

    // Closed again, the area gives the room back to the image.
    const int openHeight = bottom->height();
    child<QPushButton>(display, "pushButton_3")->click();
    QTRY_VERIFY(bottom->height() < openHeight);
    // The parts of the closed bar are hidden and skipped now; those still visible must be whole at
    // the new height too.
    QTRY_VERIFY2(allInView(&outside), qPrintable(outside.join(", ")));
}
