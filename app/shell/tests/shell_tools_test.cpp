// The menu tools: the ivelton entry and its start, the documentation link, About and the help
// window (fixture: ShellTest.h).
#include <optional>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeWidgetItem>
#include <QUrl>

#include <dialogs/Info.h>
#include <dialogs/help.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "ShellTest.h"

using brindle::qttest::child;
using shelltest::lastPaneLine;
using shelltest::readLogFile;
using shelltest::writeRegistry;

// A registry value is an unsigned 32-bit number, so -1 is free to mark the row without one. The
// row with 0 shows that a value which is present but zero gives no entry either.
void ShellTest::iveltonEntry_data() {
    QTest::addColumn<int>("registryValue");  // -1: no value
    QTest::addColumn<bool>("present");
    QTest::newRow("no registry value") << -1 << false;
    QTest::newRow("installed") << 1 << true;
    QTest::newRow("value 0") << 0 << false;
}

// The registry is written before the window is built, because the menu is read straight after
// construction.
void ShellTest::iveltonEntry() {
    QFETCH(int, registryValue);
    QFETCH(bool, present);
    writeRegistry(m_registryFolder.filePath("registry.reg"),
                  registryValue < 0 ? std::nullopt : std::optional<std::uint32_t>(registryValue));
    MarloMainWindow window;
    const QList<QAction*> tools = child<QMenu>(&window, "menuBrindlemar_Features")->actions();
    // The entry belongs at the end of the menu. Its absence is shown by the action that then comes
    // last, which also proves that the rest of the menu is there.
    QCOMPARE(tools.last()->objectName(), QString(present ? "ivelton" : "actionPerform_Justage"));
    if (present) QCOMPARE(tools.last()->text(), QString("ivelton"));
}

// Tries the start twice: first with an empty program folder, where the failure must reach the
// message pane and the log file, then with a stub program in that folder.
void ShellTest::openIvelton() {
    writeRegistry(m_registryFolder.filePath("registry.reg"), 1);
    const QString folder = m_programFolder->path();
    {
        MarloMainWindow window;
        child<QAction>(&window, "ivelton")->trigger();
        QTRY_VERIFY(lastPaneLine(window).endsWith(
            QString("[Error]: ivelton Application(ivelton) is not found in the installed location(%1).").arg(folder)));
    }
    QVERIFY(readLogFile().contains(QString("is not found in the installed location(%1).").arg(folder).toUtf8()));

    // A stub wizard: the call returns once it has ended.
    QFile stub(folder + "/ivelton");
    QVERIFY(stub.open(QIODevice::WriteOnly));
    // The script sleeps before it writes its marker. The check below does not wait, so it passes
    // only if trigger() returns after the script has ended.
    stub.write("#!/bin/sh\nsleep 0.2\necho ran > \"$(dirname \"$0\")/marker\"\n");
    stub.close();
    // QFile creates files without the execute bit, so it is added before the start.
    stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    MarloMainWindow window;
    child<QAction>(&window, "ivelton")->trigger();
    QVERIFY(QFile::exists(folder + "/marker"));
}

// Runs once with a link that opens and once with one that fails; the replaced service keeps a
// browser from starting.
void ShellTest::documentation() {
    for (const bool opens : {true, false}) {
        brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn();
        QList<QUrl> asked;
        // Captures the locals by reference, which holds because the window is declared after them
        // and destroyed first.
        services.openUrl = [&](const QUrl& url) {
            asked << url;
            return opens;
        };
        MarloMainWindow window(services);
        // The log file may hold this message already, so the earlier count is taken and one more
        // is expected.
        const qsizetype before = readLogFile().count("Cannot open the link: https://docs.brindlemar.example/marlo2/");
        child<QAction>(&window, "actionOpenBrindlemarDocs")->trigger();
        QCOMPARE(asked, QList<QUrl>({QUrl("https://docs.brindlemar.example/marlo2/")}));
        const QByteArray log = readLogFile();
        // Joined into one value and compared with the failure case. With a count of 0 before, a
        // link that opens leaves 0 and gives false, while a failed one makes it 1 and gives true.
        QCOMPARE(log.count("ERROR [") > 0 && log.count("[MarloMainWindow::openBrindlemarDocs@") > 0 &&
                     log.count("Cannot open the link: https://docs.brindlemar.example/marlo2/") == before + 1,
                 !opens);
    }
}

void ShellTest::aboutAndHelpWindows() {
    MarloMainWindow window;
    brindle::qttest::ModalResponder responder;
    // Set before the action is triggered, since the About box is answered while it is up. Other
    // modal windows are not touched.
    responder.setHandler([](QWidget* modal) {
        auto* about = qobject_cast<Info*>(modal);
        if (about != nullptr) about->reject();
        return about != nullptr;
    });
    child<QAction>(&window, "actionAbout")->trigger();
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.seen().front().kind, QString("Info"));

    // Reached through the meta-object only: a parentless window that goes when closed.
    QVERIFY(QMetaObject::invokeMethod(&window, "displayHelpWindow", Q_ARG(QTreeWidgetItem*, nullptr), Q_ARG(int, 0)));
    // The help window has no parent, so a search among the main window's children would miss it.
    QWidget* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<help*>(top) != nullptr && top->isVisible()) shown = top;
    QVERIFY(shown != nullptr);
    // QPointer turns null when the widget is destroyed, while the plain pointer would be left
    // dangling.
    QPointer<QWidget> helpWindow = shown;
    helpWindow->close();
    QTRY_VERIFY(helpWindow.isNull());
}
