// The Help menu alone over a fake desktop: the documentation's address and the log line
// when no browser takes it, the About box as a modal dialog of the window, and the help
// window that nobody keeps.
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <dialogs/Info.h>
#include <dialogs/help.h>
#include <qttest/ModalResponder.h>

#include "shell/HelpMenu.h"
#include "shell/MessageLog.h"
#include "PartTest.h"
#include "LogCapture.h"

using brindle::shell::HelpMenu;

namespace {

// Wires a menu to a fake desktop whose browser can be told to refuse. Member order matters: the
// initialiser of help takes the addresses of both actions, so they are declared before it and
// outlive it.
struct Rig : parttest::Desk {
    QAction about, documentation;
    bool browserTakes = true;
    HelpMenu help{&window,
                  {&about, &documentation},
                  log,
                  [this] {
                      // Works on a copy of the desktop's services, so just the link opener differs
                      // from what the base supplies.
                      brindle::shell::ShellServices s = desktop.services();
                      s.openUrl = [this](const QUrl& url) {
                          // Recorded before the answer is given, so a refused address shows up in
                          // opened as well. The flag is read through the captured rig at call
                          // time, which lets a test set it after construction.
                          desktop.opened << url.toString();
                          return browserTakes;
                      };
                      return s;
                  }(),
                  QStringLiteral("4.5.6")};
};

}  // namespace

class HelpMenuTest : public parttest::PartTest {
    Q_OBJECT

private slots:
    void documentation_data() {
        QTest::addColumn<bool>("takes");
        QTest::newRow("browser takes it") << true;
        QTest::newRow("no browser") << false;
    }
    void documentation() {
        QFETCH(bool, takes);
        plugintest::ScopedLogCapture records;
        Rig rig;
        rig.browserTakes = takes;
        rig.documentation.trigger();
        QCOMPARE(rig.desktop.opened, QStringList({"https://docs.brindlemar.example/marlo2/"}));
        // With takes false exactly one record must match, as level, source and text joined by
        // bars; with takes true none may.
        QCOMPARE(records->matching("Cannot open the link: https://docs.brindlemar.example/marlo2/"),
                 takes ? QStringList()
                       : QStringList({"ERROR|MarloMainWindow::openBrindlemarDocs|Cannot open the link: "
                                      "https://docs.brindlemar.example/marlo2/"}));
    }

    void aboutAndHelp() {
        Rig rig;
        brindle::qttest::ModalResponder responder;
        QWidget* aboutParent = nullptr;
        responder.setHandler([&](QWidget* modal) {
            auto* about = qobject_cast<Info*>(modal);
            if (about == nullptr) return false;
            // Read before reject(), while the dialog is certain to exist; the comparison waits
            // until trigger() has returned.
            aboutParent = about->parentWidget();
            about->reject();
            return true;
        });
        rig.about.trigger();
        QCOMPARE(responder.count(), 1);
        QCOMPARE(aboutParent, &rig.window);

        rig.help.showHelp();
        help* shown = nullptr;
        // showHelp() hands back no pointer here, so the window is searched for among the visible
        // top-level widgets.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<help*>(top); window != nullptr && window->isVisible()) shown = window;
        QVERIFY(shown != nullptr);
        QCOMPARE(shown->parentWidget(), nullptr);
        // The guarded pointer turns null once the window is deleted, and the retrying check keeps
        // events running in case deletion follows close() later.
        QPointer<QWidget> kept = shown;
        shown->close();
        QTRY_VERIFY(kept.isNull());
    }
};

QTEST_MAIN(HelpMenuTest)
#include "help_menu_test.moc"
