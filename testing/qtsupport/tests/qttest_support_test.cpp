// The responder answers the dialogs a test's code opens, in order, and records them.
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "qttest/ModalResponder.h"
#include "qttest/QtTestSupport.h"

using brindle::qttest::ModalResponder;

class QtTestSupportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void messageBoxesTakeQueuedAnswersThenEscape() {
        ModalResponder responder;
        responder.answerMessageBox(QMessageBox::Yes);
        QCOMPARE(QMessageBox::question(nullptr, "T1", "first?"), QMessageBox::Yes);
        QCOMPARE(QMessageBox::question(nullptr, "T2", "second?"), QMessageBox::No);
        QMessageBox::warning(nullptr, "T3", "warned");
        QCOMPARE(responder.count(), 3);
        QCOMPARE(responder.seen().at(0).title, QString("T1"));
        QCOMPARE(responder.seen().at(1).text, QString("second?"));
        QCOMPARE(responder.seen().at(2).kind, QString("QMessageBox"));
    }

    void fileDialogsGetPathOrCancel() {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.tif");
        ModalResponder responder;
        responder.answerFileDialog(path);
        const auto options = QFileDialog::DontUseNativeDialog;
        QCOMPARE(QFileDialog::getSaveFileName(nullptr, "Save", dir.path(), {}, nullptr, options), path);
        QCOMPARE(QFileDialog::getOpenFileName(nullptr, "Open", dir.path(), {}, nullptr, options), QString());
        QCOMPARE(responder.count(), 2);
        QCOMPARE(responder.seen().at(0).kind, QString("QFileDialog"));
    }

    void otherDialogsGoToTheHandlerOrAreRejected() {
        ModalResponder responder;
        responder.setHandler([](QWidget* w) {
            auto* input = qobject_cast<QInputDialog*>(w);
            if (!input) {
                return false;
            }
            input->setTextValue("typed");
            input->accept();
            return true;
        });
        bool ok = false;
        QCOMPARE(QInputDialog::getText(nullptr, "Ask", "name", QLineEdit::Normal, {}, &ok), QString("typed"));
        QVERIFY(ok);
        QDialog plain;
        plain.setWindowTitle("plain");
        QCOMPARE(plain.exec(), int(QDialog::Rejected));
        QCOMPARE(responder.count(), 2);
        QCOMPARE(responder.seen().at(1).title, QString("plain"));
    }

    void aFileDialogWithoutQueuedPathGoesToTheHandler() {
        QTemporaryDir dir;
        ModalResponder responder;
        QString proposed;
        responder.setHandler([&](QWidget* w) {
            auto* files = qobject_cast<QFileDialog*>(w);
            if (!files) {
                return false;
            }
            proposed = files->findChild<QLineEdit*>("fileNameEdit")->text();
            files->reject();
            return true;
        });
        const auto options = QFileDialog::DontUseNativeDialog;
        QCOMPARE(QFileDialog::getSaveFileName(nullptr, "Save", dir.filePath("proposal"), {}, nullptr, options),
                 QString());
        QCOMPARE(proposed, QString("proposal"));
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen().at(0).kind, QString("QFileDialog"));
    }

    void screenshotsLandInTheArea() {
        QLabel label("shot");
        label.resize(80, 30);
        label.show();
        const QString path = brindle::qttest::saveScreenshot(&label, "qtsupport", "label");
        QVERIFY(!path.isEmpty());
        QVERIFY(QFile::exists(path));
    }

    void missingChildThrowsNamingIt() {
        QWidget root;
        root.setObjectName("root");
        auto* label = new QLabel(&root);
        label->setObjectName("l_name");
        QCOMPARE(brindle::qttest::child<QLabel>(&root, "l_name"), label);
        try {
            brindle::qttest::child<QLabel>(&root, "missing");
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QVERIFY(QString(e.what()).contains("missing"));
        }
    }
};

QTEST_MAIN(QtTestSupportTest)
#include "qttest_support_test.moc"
