// The shared widgets on the offscreen platform: the busy dialog's form and texts, and a
// hidden widget giving its space away.
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <qttest/QtTestSupport.h>

#include "widgets/HideWidget.h"
#include "widgets/ObjectNames.h"
#include "widgets/WaitDialog.h"

namespace names = brindle::widgets::names;
using brindle::qttest::child;
using brindle::qttest::saveScreenshot;

namespace {

// Area name handed to saveScreenshot() with the picture's own name.
constexpr const char* kArea = "tallowmere";

}  // namespace

class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the test functions, so it covers the connections made in all
    // of them.
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void waitDialogIsAFixedBusyBar() {
        WaitDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Equal size, minimum and maximum are what make the dialog fixed: a layout or user cannot
        // resize it.
        QCOMPARE(dialog.size(), QSize(400, 60));
        QCOMPARE(dialog.minimumSize(), QSize(400, 60));
        QCOMPARE(dialog.maximumSize(), QSize(400, 60));
        QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(dialog.isModal());
        // isModal() is also true for an application-modal dialog, so the narrower window modality
        // is checked by itself.
        QCOMPARE(dialog.windowModality(), Qt::WindowModal);
        auto* bar = child<QProgressBar>(&dialog, names::kWaitProgressBar);
        // A range of 0 to 0 is how QProgressBar is told to show a busy animation instead of a
        // percentage.
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0);
        QVERIFY(!bar->isTextVisible());
        auto* message = child<QLabel>(&dialog, names::kWaitMessage);
        QCOMPARE(message->text(), QString(names::kWaitDefaultText));
        QCOMPARE(dialog.message(), message);
        QVERIFY(!saveScreenshot(&dialog, kArea, "WaitDialog").isEmpty());
    }

    void hideWidgetGivesItsSpaceAway() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* hidden = new QLabel("hidden");
        auto* neighbour = new QLabel("neighbour");
        // The flag is off by default, so it is switched on first; otherwise the last check would
        // pass even if hideWidget() left the policy alone.
        QSizePolicy keep = hidden->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        hidden->setSizePolicy(keep);
        layout->addWidget(hidden);
        layout->addWidget(neighbour);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Utils::hideWidget(hidden);
        // Passes simply by returning: a null widget must not be dereferenced.
        Utils::hideWidget(nullptr);
        QVERIFY(hidden->isHidden());
        QVERIFY(!hidden->sizePolicy().retainSizeWhenHidden());
    }
};

QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
