// The active-device question over unopened camera objects.
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

#include <qttest/QtTestSupport.h>

#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/IDevice.h"
#include "panels/SelectActiveDevice.h"

using brindle::qttest::child;

namespace {

// Only the model and serial are filled in; the rest of the info stays zeroed. snprintf cuts text
// that is too long and still terminates it, and every camera gets a ConfigData of its own.
std::unique_ptr<CameraQt> camera(const char* model, const char* serial) {
    vyxDeviceInfo info{};
    std::snprintf(info.model, sizeof(info.model), "%s", model);
    std::snprintf(info.serialNumber, sizeof(info.serialNumber), "%s", serial);
    return std::make_unique<CameraQt>(info, std::make_shared<ConfigData>());
}

}  // namespace

class SelectActiveDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    // Clicks (button index, in id order), then Select Camera.
    void pick_data() {
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QString>("selected");
        // The preselected button alone does not count as a choice: without a click the dialog is
        // accepted with an empty serial.
        QTest::newRow("untouched") << QStringList{"S1", "S2"} << QList<int>{} << QString();
        QTest::newRow("pick") << QStringList{"S1", "S2"} << QList<int>{0} << "S1";
        // The last click wins, here index 0 again after 2 and 1.
        QTest::newRow("pick and re-pick") << QStringList{"S1", "S2", "S3"} << QList<int>{0, 2, 1, 0} << "S1";
        // The answer is a serial, so two cameras sharing one give the same result whichever button
        // is clicked.
        QTest::newRow("one serial twice") << QStringList{"S7", "S7"} << QList<int>{0} << "S7";
    }
    void pick() {
        QFETCH(QStringList, serials);
        QFETCH(QList<int>, clicks);
        QFETCH(QString, selected);
        // Owns the cameras. The map below holds bare pointers to them, so both are declared before
        // the dialog and outlive it.
        std::vector<std::unique_ptr<CameraQt>> cameras;
        std::map<uint64_t, Marlo::IDevice*> devices;
        for (int i = 0; i < serials.size(); ++i) {
            cameras.push_back(camera("LS-4K", qPrintable(serials[i])));
            // Ids run 10, 11, 12 in row order, and the map sorts by id, so button i is expected to
            // belong to serials[i].
            devices[10 + i] = cameras.back().get();
        }
        // The active camera is the second one.
        Marlo::SelectActiveDevice dialog(devices, 11);
        dialog.show();
        const QList<QRadioButton*> buttons = dialog.findChildren<QRadioButton*>();
        QCOMPARE(buttons.size(), serials.size());
        QCOMPARE(buttons[1]->text(), "LS-4K - " + serials[1]);
        QCOMPARE(buttons[1]->objectName(), serials[1]);
        QVERIFY(buttons[1]->isChecked());
        for (int index : clicks) buttons[index]->click();
        // One row is enough for the picture. The QByteArray makes this a comparison of text, not
        // of two char pointers.
        if (QTest::currentDataTag() == QByteArray("pick")) {
            QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "panels", "select_active_device").isEmpty());
        }
        child<QPushButton>(&dialog, "pb_SelectCamera")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.getSelectedDevice(), selected);
    }

    void cancelRejects() {
        auto one = camera("LS-4K", "S1");
        // The map is a temporary that ends with this statement; only the camera itself outlives
        // the dialog.
        Marlo::SelectActiveDevice dialog({{1, one.get()}}, 1);
        QCOMPARE(dialog.objectName(), QString("selectActiveDevice"));
        QCOMPARE(dialog.windowTitle(), QString("Select Device"));
        dialog.show();
        child<QPushButton>(&dialog, "pb_cancel")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(SelectActiveDeviceTest)
#include "select_active_device_test.moc"
