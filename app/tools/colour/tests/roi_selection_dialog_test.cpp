// The ROI selection dialog with mouse drags on its image widget (offscreen).
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "colour/dialog/ImageWidget.h"
#include "colour/dialog/ROISelectionDialog.h"

namespace {

// Neighbouring pixels differ by one grey level, wrapping from 255 to 0. Writing through scanLine
// respects the row padding, and indexing it by x works because a pixel is one byte.
QImage ramp(int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) image.scanLine(y)[x] = static_cast<uchar>((x + y) % 256);
    }
    return image;
}

// Drags with the left button between two widget points.
void drag(QWidget* widget, QPoint from, QPoint to) {
    // The points are widget coordinates, so callers multiply image coordinates by the current
    // scale.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(widget, to);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

// A delta of 120 is one notch of an ordinary wheel. The pointer position is fixed at (10, 10).
void wheel(QWidget* widget, int delta) {
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns and does not take ownership. The event can therefore
    // live on the stack, and callers can read the new scale at once.
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. The dialogs are built afresh in each test, so no selection or zoom
// carries over.
class RoiSelectionDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void initialScale_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("widget");
        // The expected scale fits the width to 1000: 1000 / 4000 = 0.25 makes 1000 rows 250 high.
        // The next row shows that a small image is enlarged by the same rule, 1000 / 200 = 5.
        QTest::newRow("wide image shrinks") << QSize(4000, 1000) << 0.25 << QSize(1000, 250);
        QTest::newRow("small image grows") << QSize(200, 100) << 5.0 << QSize(1000, 500);
    }
    void initialScale() {
        QFETCH(QSize, image);
        QFETCH(double, scale);
        QFETCH(QSize, widget);
        Marlo::ROISelectionDialog dialog(ramp(image.width(), image.height()), 1, nullptr, false, "Select ROIs");
        QCOMPARE(dialog.initialScale(), scale);
        // The dialog keeps this size whatever the image, and only the image widget follows the
        // scale.
        QCOMPARE(dialog.size(), QSize(1000, 800));
        QCOMPARE(dialog.windowTitle(), QString("Select ROIs"));
        QCOMPARE(dialog.imageWidget()->size(), widget);
    }

    void dragStoresInclusiveRectangle() {
        Marlo::ROISelectionDialog dialog(ramp(200, 100), 1, nullptr, false, "Select ROIs");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* widget = dialog.imageWidget();
        // Scale 5: image point (10, 20) is widget point (50, 100).
        drag(widget, QPoint(50, 100), QPoint(150, 200));
        // Both end pixels count: x runs from 50 / 5 = 10 to 150 / 5 = 30, which is 21 columns, and
        // y from 20 to 40 gives 21 rows.
        QCOMPARE(dialog.getROIs(), QList<QRect>({QRect(10, 20, 21, 21)}));
        // One ROI requested: a second drag is ignored.
        drag(widget, QPoint(10, 10), QPoint(60, 60));
        QCOMPARE(dialog.getROIs(), QList<QRect>({QRect(10, 20, 21, 21)}));
        brindle::qttest::saveScreenshot(&dialog, "colour", "roi_selection_dialog");
    }

    void backwardDragAddsNothing() {
        Marlo::ROISelectionDialog dialog(ramp(200, 100), 1, nullptr, false, "Select ROIs");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Both coordinates decrease, so no rectangle is stored, and asking for the result throws
        // instead of returning an empty list.
        drag(dialog.imageWidget(), QPoint(150, 200), QPoint(50, 100));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, dialog.getROIs());
    }

    void wholeLineMode() {
        // At the initial scale of a 2048-wide image (0.488) no widget row maps to image row 5;
        // five wheel steps up bring it near 1.
        Marlo::ROISelectionDialog dialog(ramp(2048, 400), 1, nullptr, true, "Select ROIs");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* widget = static_cast<Marlo::ImageWidget*>(dialog.imageWidget());
        // Each step multiplies the scale by 1.15, so five give about 0.488 · 2.011 = 0.982.
        for (int i = 0; i < 5; ++i) wheel(widget, 120);
        const double s = widget->scale();
        // Maps an image row to the nearest widget row: at 0.982, row 5 becomes 4.91, rounded to 5,
        // and row 9 becomes 8.84, rounded to 9.
        const auto row = [s](int y) { return static_cast<int>(std::lround(y * s)); };
        // The drag runs from right to left on purpose. In whole-line mode the horizontal positions
        // do not matter: the result spans all 2048 columns and the rows 5 to 9 inclusive.
        drag(widget, QPoint(300, row(5)), QPoint(20, row(9)));
        QCOMPARE(dialog.getROIs(), QList<QRect>({QRect(0, 5, 2048, 5)}));
    }

    void releasePastTheImageIsCut() {
        Marlo::ROISelectionDialog dialog(ramp(200, 100), 1, nullptr, false, "Select ROIs");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Released 60 image pixels right of and 20 below the image.
        drag(dialog.imageWidget(), QPoint(900, 400), QPoint(1300, 600));
        // The press is at image point (180, 80). The last pixel is (199, 99), so 20 columns and 20
        // rows remain.
        QCOMPARE(dialog.getROIs(), QList<QRect>({QRect(180, 80, 20, 20)}));
    }

    void okWithoutRoiThrowsTheCount() {
        Marlo::ROISelectionDialog dialog(ramp(200, 100), 1, nullptr, false, "Select ROIs");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The spy must be connected before the click, or the signal would be missed.
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // OK closes the dialog as accepted even with nothing selected. The missing region only
        // shows when the result is read.
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        try {
            dialog.getROIs();
            QFAIL("getROIs() accepted a missing ROI");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString(e.what()), QString("You should select 1 rois, but only found 0 valid rois!"));
        }
    }

    void wheelScalesTheWidget() {
        Marlo::ROISelectionDialog dialog(ramp(200, 100), 1, nullptr, false, "Select ROIs");
        auto* widget = static_cast<Marlo::ImageWidget*>(dialog.imageWidget());
        wheel(widget, 120);
        // One notch up multiplies the initial scale of 5 to 5.75, so 200 by 100 becomes 1150 by
        // 575. The opposite notch must lead back to the starting size.
        QCOMPARE(widget->scale(), 5.0 * 1.15);
        QCOMPARE(widget->size(), QSize(1150, 575));
        wheel(widget, -120);
        QCOMPARE(widget->size(), QSize(1000, 500));
    }
};

// The class is declared in a source file, so its generated meta-object code has to be included
// below, after the class definition.
QTEST_MAIN(RoiSelectionDialogTest)
#include "roi_selection_dialog_test.moc"
