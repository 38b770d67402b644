// The image options dialog: each control's effect, the options button taken over by the
// newest dialog only, the stored values on reopening, and the gamma on a real view (Xvfb).
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <qttest/QtTestSupport.h>

#include "GLViewTestFrames.h"
#include "display/GLImageView.h"
#include "display/ImageOptions.h"
#include "model/PixelFormats.h"

using brindle::qttest::child;

namespace {

// The display's tool bar as far as the dialog sees it: a nested options button.
std::unique_ptr<QWidget> displayWithButton() {
    auto display = std::make_unique<QWidget>();
    // The button sits two levels below the display, so finding it from there takes a recursive
    // search. The display owns the bar and the bar owns the button, so both go when the returned
    // pointer does.
    auto* bar = new QWidget(display.get());
    auto* button = new QPushButton("Options", bar);
    button->setObjectName("pb_imageOptions");
    return display;
}

}  // namespace

// Each slot builds its own dialogs, so no state passes from one test to the next. The controls are
// reached by object name, which ties the tests to the names used in the form.
class ImageOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void form() {
        Marlo::ImageOptions options(nullptr);
        QCOMPARE(options.windowTitle(), QString("Options"));
        QVERIFY(!options.isVisible());
        auto* frames = child<QSpinBox>(&options, "sb_frames");
        QCOMPARE(frames->minimum(), 1);
        QCOMPARE(frames->maximum(), 10);
        QCOMPARE(frames->value(), 10);
        // The frame count starts out locked at 10 and opens only once frameburst mode is ticked.
        QVERIFY(!frames->isEnabled());
        auto* gamma = child<QDoubleSpinBox>(&options, "dsb_gamma");
        QCOMPARE(gamma->value(), 1.0);
        QCOMPARE(gamma->minimum(), 0.3);
        QCOMPARE(gamma->maximum(), 3.0);
        QCOMPARE(gamma->singleStep(), 0.1);
        // Without keyboard tracking a typed value is signalled when the entry is finished, not at
        // each keystroke: typing 2.5 does not first send 2.
        QVERIFY(!gamma->keyboardTracking());
    }

    void frameburstControls() {
        Marlo::ImageOptions options(nullptr);
        QSignalSpy burst(&options, &Marlo::ImageOptions::frameburstOptionChanged);
        QSignalSpy frames(&options, &Marlo::ImageOptions::framesValueChanged);
        auto* check = child<QCheckBox>(&options, "cb_enableFrameburstMode");
        auto* spin = child<QSpinBox>(&options, "sb_frames");
        check->click();
        QCOMPARE(burst.count(), 1);
        QCOMPARE(burst[0][0].toBool(), true);
        QVERIFY(spin->isEnabled());
        // The box starts at 10, so 3 is a real change; setting the value it already holds would
        // emit nothing.
        spin->setValue(3);
        QCOMPARE(frames.count(), 1);
        QCOMPARE(frames[0][0].toInt(), 3);
        check->click();
        QCOMPARE(burst[1][0].toBool(), false);
        QVERIFY(!spin->isEnabled());

        options.setOptionsEnabled(false);
        QVERIFY(!check->isEnabled() && !spin->isEnabled());
        // The check box is unticked at this point, yet the frame count must come back enabled as
        // well: setOptionsEnabled switches both controls without looking at the mode.
        options.setOptionsEnabled(true);
        QVERIFY(check->isEnabled() && spin->isEnabled());
    }

    void reopeningShowsTheStoredValues() {
        auto display = displayWithButton();
        Marlo::ImageOptions options(nullptr);
        QPushButton* button = options.connectToOptionsButton(display.get());
        QVERIFY(button);
        button->click();
        QVERIFY(options.isVisible());
        child<QCheckBox>(&options, "cb_enableFrameburstMode")->click();
        child<QSpinBox>(&options, "sb_frames")->setValue(4);
        // The dialog lives on the stack, so closing it may only hide it; a dialog that deleted
        // itself on close would be destroyed twice.
        options.close();
        QVERIFY(!options.isVisible());
        button->click();
        QVERIFY(options.isVisible());
        QCOMPARE(child<QSpinBox>(&options, "sb_frames")->value(), 4);
        QVERIFY(child<QCheckBox>(&options, "cb_enableFrameburstMode")->isChecked());
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        QVERIFY(!brindle::qttest::saveScreenshot(&options, "display", "image_options").isEmpty());
    }

    void newestWiringOwnsTheButton() {
        auto display = displayWithButton();
        Marlo::ImageOptions first(nullptr);
        Marlo::ImageOptions second(nullptr);
        // The order of these two calls decides the outcome: both dialogs find the same button, and
        // the one wired last replaces the other.
        QPushButton* button = first.connectToOptionsButton(display.get());
        QCOMPARE(second.connectToOptionsButton(display.get()), button);
        button->click();
        QVERIFY(!first.isVisible());
        QVERIFY(second.isVisible());
        // A widget without the button and a null display both yield a null result.
        QWidget nothing;
        QCOMPARE(first.connectToOptionsButton(&nothing), nullptr);
        QCOMPARE(first.connectToOptionsButton(nullptr), nullptr);
    }

    // A grey of 64 painted at gamma 1, then at gamma 2: 255 x (64 / 255)^(1/2) = 128.
    void gammaChangeRepaints() {
        GLImageView view;
        view.resize(64, 64);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy painted(&view, &GLImageView::imagePainted);
        view.onNewImageData(
            glviewtest::makeFrame(std::vector<std::uint8_t>(16, 64), 4, 4, 4, 1, VYX::PixelFormat::Mono8));
        QVERIFY(painted.wait(10000));
        // The frame is grey, so the red channel at the middle of the 64 x 64 view stands for the
        // whole colour.
        const auto centre = [&view] { return qRed(view.grabFramebuffer().pixel(32, 32)); };
        QVERIFY(qAbs(centre() - 64) <= 2);

        Marlo::ImageOptions options(&view);
        painted.clear();
        child<QDoubleSpinBox>(&options, "dsb_gamma")->setValue(2.0);
        QVERIFY(painted.wait(10000));
        // Without a repaint the centre would still read 64, and the inverse curve would give 255 x
        // (64 / 255)^2 = 16, so both fail here.
        QVERIFY2(qAbs(centre() - 128) <= 3, qPrintable(QString::number(centre())));

        // Without a view a change goes nowhere.
        Marlo::ImageOptions viewless(nullptr);
        // There is no result to compare: the step passes if the change runs through with no view
        // to receive it.
        child<QDoubleSpinBox>(&viewless, "dsb_gamma")->setValue(0.5);
    }
};

QTEST_MAIN(ImageOptionsTest)
#include "image_options_test.moc"
