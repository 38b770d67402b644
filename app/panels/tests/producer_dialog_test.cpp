// The producer list dialog over temporary folders of empty .cti files, the folder
// chooser answered by the test, producer properties scripted through the call table.
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <cstring>
#include <functional>

#include <qttest/QtTestSupport.h>

#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "vyx/vyx.h"
#include "model/qt/ConfigData.h"
#include "panels/ObjectNames.h"
#include "panels/ProducerListData.h"
#include "panels/ProducerListDialog.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;
using Paths = std::vector<std::string>;

namespace {

// Takes the place of the library call in the call table. A path containing "broken" fails with
// -104, and other paths fill the four texts that the dialog lists. snprintf() cuts each text to
// its array and terminates it.
vyxErr producerInfo(vyxTLProducerInfos* info, const char* path) {
    if (std::strstr(path, "broken") != nullptr) return -104;
    std::snprintf(info->name, sizeof(info->name), "MockTL");
    std::snprintf(info->displayName, sizeof(info->displayName), "Mock producer");
    std::snprintf(info->pathName, sizeof(info->pathName), "%s", path);
    std::snprintf(info->id, sizeof(info->id), "mock.tl");
    return 0;
}

// Returns the texts in display order, so comparisons with it check the sorting as well as the
// content.
QStringList rowTexts(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

QList<Qt::CheckState> checkStates(QListWidget* list) {
    QList<Qt::CheckState> out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->checkState();
    return out;
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes() {
    QFile f(ConfigData::getIniFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class ProducerDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    // QtTest runs this before each test function and each data row. The settings file goes first,
    // because ProducerListData reads it when constructed and would pick up the lists of the
    // previous test.
    void init() {
        QFile::remove(ConfigData::getIniFilePath());
        m_dir = std::make_unique<QTemporaryDir>();
        // Env is the environment's search folder, while Extra can only be added by hand.
        // TLSimu.cti and TLProxy.cti are names the dialog must skip, and the .txt files are no
        // producers at all.
        for (const char* f : {"Env/e1.cti", "Env/e2.cti", "Extra/x.cti", "Extra/TLSimu.cti", "Extra/notes.txt",
                              "Ignored/TLSimu.cti", "Ignored/TLProxy.cti", "Empty/readme.txt"}) {
            const QString path = m_dir->filePath(f);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            // Opening for writing is enough to create the empty file, which is closed at the end
            // of each pass.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Set before the data object is built, since the environment is read during construction.
        qputenv("GENICAM_GENTL64_PATH", folder("Env").toUtf8());
        // No producers from the library, so the lists start empty and hold only what a test adds.
        m_data = std::make_shared<ProducerListData>(std::vector<QString>{});
    }
    void cleanup() {
        // The data object is released before its folders are deleted from disk.
        m_data.reset();
        m_dir.reset();
    }

    // Which folder the chooser answers, and what the lists hold afterwards.
    void addFolder_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("producers");
        QTest::addColumn<QStringList>("searchPaths");
        QTest::newRow("cancelled") << QString() << QStringList{} << QStringList{};
        QTest::newRow("only ignored producers") << "Ignored" << QStringList{} << QStringList{};
        QTest::newRow("no producer file") << "Empty" << QStringList{} << QStringList{};
        // Of the three files in Extra only x.cti counts: TLSimu.cti is skipped by name and
        // notes.txt by its ending. The folder is listed because it supplied a producer.
        QTest::newRow("extra folder, ignored file skipped")
            << "Extra" << QStringList{"Extra/x.cti"} << QStringList{"Extra"};
        // Env is already searched through the environment, so its producers are added without
        // listing the folder a second time.
        QTest::newRow("environment folder: producers, not the folder")
            << "Env" << QStringList{"Env/e1.cti", "Env/e2.cti"} << QStringList{};
    }
    void addFolder() {
        QFETCH(QString, chosen);
        QFETCH(QStringList, producers);
        QFETCH(QStringList, searchPaths);
        ProducerListDialog dialog(m_data);
        QStringList captions;
        // Stands in for the system's folder dialog. A wrong parent is answered like a cancel, so
        // the rows that expect producers would fail on it.
        dialog.setFolderChooser([&](QWidget* parent, const QString& caption) {
            captions << caption;
            return parent == &dialog && !chosen.isEmpty() ? folder(chosen) : QString();
        });
        child<QPushButton>(&dialog, names::kAddSearchPathButton)->click();
        // Comparing the whole list also shows that the chooser was opened exactly once.
        QCOMPARE(captions, QStringList{names::kProducerFolderCaption});

        auto* list = child<QListWidget>(&dialog, names::kProducerListWidget);
        QCOMPARE(rowTexts(list), paths(producers));
        // Each producer found this way must start ticked.
        QCOMPARE(checkStates(list), QList<Qt::CheckState>(producers.size(), Qt::Checked));
        QCOMPARE(rowTexts(child<QListWidget>(&dialog, names::kSearchPathList)), paths(searchPaths));
        // The shared data object already holds the new selection, although OK has not been
        // clicked.
        QCOMPARE(m_data->selectedProducerList(), toStd(paths(producers)));
    }

    void removingSearchPathRemovesItsProducers() {
        // One producer lies in the added folder and one in Env. Removing the folder must take only
        // the first.
        m_data->addAdditionalSearchPath(folder("Extra").toStdString());
        m_data->addProducer(file("Extra/x.cti"));
        m_data->addProducer(file("Env/e1.cti"));
        m_data->addSelectedProducer(file("Env/e1.cti"));
        ProducerListDialog dialog(m_data);
        // This name hides the member function paths() for the rest of the test, so the expected
        // values below are built with file().
        auto* paths = child<QListWidget>(&dialog, names::kSearchPathList);
        auto* remove = child<QPushButton>(&dialog, names::kRemoveSearchPathButton);
        // With no folder selected there is nothing to remove, so the button has to be disabled
        // until a row is highlighted.
        QVERIFY(!remove->isEnabled());
        paths->item(0)->setSelected(true);
        QVERIFY(remove->isEnabled());
        remove->click();
        QCOMPARE(paths->count(), 0);
        QCOMPARE(rowTexts(child<QListWidget>(&dialog, names::kProducerListWidget)),
                 QStringList{QString::fromStdString(file("Env/e1.cti"))});
        QCOMPARE(m_data->producerList(), Paths{file("Env/e1.cti")});
    }

    void cancelRestoresListsAndFile() {
        m_data->addProducer(file("Env/e1.cti"));
        m_data->addSelectedProducer(file("Env/e1.cti"));
        m_data->writeSettings();
        // Taken after writeSettings(), so it is the exact content that a cancelled dialog has to
        // leave behind.
        const QByteArray before = fileBytes();
        {
            auto* dialog = new ProducerListDialog(m_data);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setFolderChooser([&](QWidget*, const QString&) { return folder("Extra"); });
            // Scheduled before showProducerListDialog(), which blocks until the dialog closes. The
            // script then runs inside that call and ends it through the Cancel button.
            runInDialog(dialog, [&] {
                dialog->onAdditionalProducerPath();
                // Shows that the folder really reached the shared data before Cancel. Without this
                // the restored lists would prove nothing.
                QCOMPARE(m_data->additionalSearchPaths().size(), size_t(1));
                child<QPushButton>(dialog, names::kCancelButton)->click();
            });
            QVERIFY(!dialog->showProducerListDialog());
        }
        QCOMPARE(m_data->producerList(), Paths{file("Env/e1.cti")});
        QVERIFY(m_data->additionalSearchPaths().empty());
        // Polls for up to ten seconds, because the dialog writes the file when it is deleted,
        // which can be later than the return of the call above.
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(), before, 10000);
    }

    void untickAllThenReopenTicksAll() {
        m_data->addProducer(file("Env/e1.cti"));
        m_data->addProducer(file("Env/e2.cti"));
        // Only one of the two is selected at first, so two ticks at the end cannot be left over
        // from this state.
        m_data->addSelectedProducer(file("Env/e1.cti"));
        m_data->writeSettings();
        {
            auto* dialog = new ProducerListDialog(m_data);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            runInDialog(dialog, [&] {
                auto* list = child<QListWidget>(dialog, names::kProducerListWidget);
                for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
                child<QPushButton>(dialog, names::kOkButton)->click();
            });
            // OK returns true even with nothing ticked, and the empty selection is kept in the
            // data object.
            QVERIFY(dialog->showProducerListDialog());
        }
        QVERIFY(m_data->selectedProducerList().empty());
        // The dialog writes the file when it is deleted.
        QTRY_VERIFY_WITH_TIMEOUT(!QSettings(ConfigData::getIniFilePath(), QSettings::IniFormat)
                                      .contains("/DefaultProducers/SelectedProducerList"),
                                 10000);

        // An empty selection does not last: building a dialog over it ticks both producers and
        // also selects them in the data object, before anything is clicked.
        ProducerListDialog again(m_data);
        auto* list = child<QListWidget>(&again, names::kProducerListWidget);
        QCOMPARE(checkStates(list), (QList<Qt::CheckState>{Qt::Checked, Qt::Checked}));
        QCOMPARE(m_data->selectedProducerList(), (Paths{file("Env/e1.cti"), file("Env/e2.cti")}));
    }

    void clickedProducerShowsItsProperties() {
        // Starts from the library's own table and swaps a single entry, so getErrorDescription()
        // below still gives the library's text.
        VYX::VyxCalls calls = VYX::libraryVyxCalls();
        calls.getTLProducerInfobyFilePath = &producerInfo;
        // Declared before the dialog, and so destroyed after it: the scripted table stays in place
        // for the dialog's whole life.
        VYX::ScopedVyxCalls scope(calls);
        m_data->addProducer(file("Env/e1.cti"));
        // Renamed on disk so that the path contains "broken" and producerInfo() refuses it.
        QDir().rename(folder("Env") + "/e2.cti", folder("Env") + "/broken.cti");
        m_data->addProducer(file("Env/broken.cti"));
        ProducerListDialog dialog(m_data);
        dialog.resize(520, 420);
        dialog.show();
        auto* list = child<QListWidget>(&dialog, names::kProducerListWidget);
        auto* info = child<QListWidget>(&dialog, names::kProducerInfoList);
        QCOMPARE(list->count(), 2);
        // e1.cti was added first yet sits in row 1, because broken.cti sorts before it.
        // visualItemRect() gives viewport coordinates, so the click is sent to the viewport.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(rowTexts(info),
                 (QStringList{"Name:  MockTL", "Display Name:  Mock producer",
                              "Path Name:  " + QString::fromStdString(file("Env/e1.cti")), "ID:  mock.tl"}));
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "panels", "producer_list_dialog").isEmpty());
        // A producer that does not load is marked failed, with the library's reason.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        // Asks for the description through the same table as the dialog, so the test does not fix
        // the library's wording.
        char text[256] = {};
        VYX::vyx().getErrorDescription(-104, text, sizeof text);
        const QString failure = QStringLiteral("Failed to load (-104): ") + QString::fromUtf8(text);
        QCOMPARE(rowTexts(info), QStringList{failure});
        QCOMPARE(list->item(0)->toolTip(), failure);
        QCOMPARE(list->item(0)->foreground().color(), QColor(Qt::red));
        // The producer that loaded must stay unmarked when the other one fails.
        QCOMPARE(list->item(1)->toolTip(), QString());
    }

    // Through the real library: a producer that does not load shows its own reason in the
    // list, what it threw or what the loader said of the file.
    void failedProducerShowsItsOwnReason() {
        // This test uses the library itself instead of a scripted call, so it has to be
        // initialised here and is closed on the last line.
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
        const QString thrower = folder("Env/mock_throwing.cti");
        QVERIFY(QFile::copy(QStringLiteral(MOCKPRODUCER_MOCK_THROWING_CTI), thrower));
        const QString text = folder("Env/notes.cti");
        {
            QFile file(text);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is a text file, not a producer\n");
        }
        // What the loader says of the text file, asked independently.
        QVERIFY(dlopen(text.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL) == nullptr);
        // Must follow the failed dlopen() directly: dlerror() describes the most recent failure
        // and clears it when read.
        const QString loaderSays = QString::fromUtf8(dlerror());
        QVERIFY(loaderSays.contains(text));

        m_data->addProducer(thrower.toStdString());
        m_data->addProducer(text.toStdString());
        ProducerListDialog dialog(m_data);
        dialog.resize(520, 420);
        dialog.show();
        auto* list = child<QListWidget>(&dialog, names::kProducerListWidget);
        auto* info = child<QListWidget>(&dialog, names::kProducerInfoList);
        struct Case {
            QString path;
            QString reason;
        };
        // The expected parts begin with the colon after the bracketed error number. The number
        // itself is left open, and only the start of the text and the reason are compared.
        for (const Case& c : {Case{thrower, QStringLiteral(": mock producer refused to start")},
                              Case{text, QStringLiteral(": Failed to load CTI file; ") + loaderSays}}) {
            // Looked up by full path, so the test does not depend on how the two rows are sorted.
            const QList<QListWidgetItem*> rows = list->findItems(c.path, Qt::MatchExactly);
            QCOMPARE(rows.size(), 1);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
            // One row only: the second click must replace the first producer's failure, not add to
            // it.
            QCOMPARE(info->count(), 1);
            const QString shown = info->item(0)->text();
            QVERIFY2(shown.startsWith(QStringLiteral("Failed to load (")), qPrintable(shown));
            QVERIFY2(shown.contains(c.reason), qPrintable(shown));
            QCOMPARE(rows[0]->toolTip(), shown);
            QCOMPARE(rows[0]->foreground().color(), QColor(Qt::red));
        }
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "panels", "producer_list_failed_reason").isEmpty());
        QCOMPARE(vyxClose(), 0);
    }

private:
    QString folder(const QString& name) const { return m_dir->filePath(name); }
    std::string file(const QString& name) const { return m_dir->filePath(name).toStdString(); }
    QStringList paths(const QStringList& relative) const {
        QStringList out;
        for (const QString& r : relative) out << m_dir->filePath(r);
        return out;
    }
    static Paths toStd(const QStringList& list) {
        Paths out;
        for (const QString& s : list) out.push_back(s.toStdString());
        return out;
    }
    // Runs `script` once the dialog's own event loop serves events.
    static void runInDialog(QDialog* dialog, std::function<void()> script) {
        QTimer::singleShot(0, dialog, std::move(script));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<ProducerListData> m_data;
};

QTEST_MAIN(ProducerDialogTest)
#include "producer_dialog_test.moc"
