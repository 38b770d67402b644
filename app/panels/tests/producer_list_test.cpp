// ProducerListData over temporary folders of empty .cti files and the settings file
// in the test's private data folder.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "model/qt/ConfigData.h"
#include "panels/ProducerListData.h"

using Paths = std::vector<std::string>;

namespace {

// A folder tree of empty producer files; "%/" in a text stands for the root.
class ProducerTree {
public:
    // Creates the listed files, with their folders, under a temporary root that is removed
    // together with this object.
    explicit ProducerTree(const QStringList& files) {
        for (const QString& f : files) touch(f);
    }
    // Missing parent folders are created first, since QFile does not make them. If the file cannot
    // be opened, QVERIFY records the failure and leaves only this helper.
    void touch(const QString& relative) {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    std::string path(const QString& relative) const { return m_dir.filePath(relative).toStdString(); }
    // Takes a copy because replace() works in place. Each "%/" in the text is replaced, so
    // "%/A:%/B" becomes two full paths joined by a colon. Data rows need this because they are
    // written before the tree exists.
    QString expand(QString text) const { return text.replace("%/", m_dir.path() + "/"); }
    Paths expand(const QStringList& texts) const {
        Paths out;
        for (const QString& t : texts) out.push_back(expand(t).toStdString());
        return out;
    }

private:
    QTemporaryDir m_dir;
};

// The constructor of ProducerListData takes QStrings, while its getters and the tree deal in
// std::string.
std::vector<QString> toQ(const Paths& paths) {
    std::vector<QString> out;
    for (const auto& p : paths) out.push_back(QString::fromStdString(p));
    return out;
}

// QSettings cannot be copied. Returning the temporary directly works because C++17 builds it in
// the caller's variable.
QSettings iniFile() { return QSettings(ConfigData::getIniFilePath(), QSettings::IniFormat); }

}  // namespace

class ProducerListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }
    void init() {
        // The constructor merges this file into its lists, so one left by an earlier test would
        // change the results.
        QFile::remove(ConfigData::getIniFilePath());
        // Data rows set this variable for the whole process, and rows with an empty environment
        // rely on it being gone.
        qunsetenv("GENICAM_GENTL64_PATH");
    }

    void environmentIsSplit_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        // Both the doubled and the trailing semicolon produce empty pieces, which must not turn
        // into paths.
        QTest::newRow("semicolons, empty pieces") << "%/A;;%/B;" << QStringList{"%/A", "%/B"};
        QTest::newRow("colons") << "%/A:%/B" << QStringList{"%/A", "%/B"};
        // The result is sorted, so A comes first although it was written last, while the trailing
        // slash of B stays as given.
        QTest::newRow("mixed, kept as written") << ":%/B/;%/A" << QStringList{"%/A", "%/B/"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void environmentIsSplit() {
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        ProducerTree tree({});
        // Has to precede the construction below, which is when the variable is read and split.
        qputenv("GENICAM_GENTL64_PATH", tree.expand(value).toUtf8());
        ProducerListData data({});
        QCOMPARE(data.genTLEnvironmentPaths(), tree.expand(expected));
    }

    void keysFoldAsciiCase() {
        ProducerListData data({});
        // The two spellings share one key, so a single entry is left, carrying the text added
        // last. The empty path is ignored. None of these files exists, so adding does not look at
        // the disk.
        data.addProducer("/x/Prod/P.cti");
        data.addProducer("/x/prod/p.cti");
        data.addProducer("");
        QCOMPARE(data.producerList(), Paths{"/x/prod/p.cti"});
        data.addSelectedProducer("/X/PROD/P.CTI");
        QVERIFY(data.isSelected("/x/prod/p.cti"));
        // Removing a producer under another spelling also takes it out of the selection.
        data.removeProducer("/x/PROD/p.cti");
        QVERIFY(data.producerList().empty());
        QVERIFY(data.selectedProducerList().empty());
        // The first two bytes are a capital A with diaeresis in UTF-8. Only the ASCII letters
        // after it are lowered, so accented letters that differ in case stay different keys.
        QCOMPARE(ProducerListData::keyOf("\xc3\x84Zz/A"), std::string("\xc3\x84zz/a"));
    }

    // Which of the library's producers survive construction.
    void libraryProducersArePruned_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QStringList>("library");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("in the folder") << "%/G" << QStringList{"%/G/p.cti"} << QStringList{"%/G/p.cti"};
        // q.cti exists, but its parent is G/x64 and not G, so a search folder does not cover the
        // folders below it.
        QTest::newRow("sub-folder dropped")
            << "%/G" << QStringList{"%/G/p.cti", "%/G/x64/q.cti"} << QStringList{"%/G/p.cti"};
        QTest::newRow("trailing separator") << "%/G/" << QStringList{"%/G/p.cti"} << QStringList{"%/G/p.cti"};
        // p.cti is on disk, yet without a search folder no library producer is kept.
        QTest::newRow("no search folder") << "" << QStringList{"%/G/p.cti"} << QStringList{};
        QTest::newRow("missing file") << "%/G" << QStringList{"%/G/gone.cti"} << QStringList{};
    }
    void libraryProducersArePruned() {
        QFETCH(QString, environment);
        QFETCH(QStringList, library);
        QFETCH(QStringList, expected);
        ProducerTree tree({"G/p.cti", "G/x64/q.cti"});
        // For the empty row the variable stays unset, as init() left it.
        if (!environment.isEmpty()) qputenv("GENICAM_GENTL64_PATH", tree.expand(environment).toUtf8());
        ProducerListData data(toQ(tree.expand(library)));
        QCOMPARE(data.producerList(), tree.expand(expected));
        // Every library producer starts selected.
        QCOMPARE(data.selectedProducerList(), tree.expand(expected));
    }

    void searchPathOfEnvironmentIsNotAdded() {
        ProducerTree tree({"G/p.cti"});
        qputenv("GENICAM_GENTL64_PATH", tree.expand("%/G").toUtf8());
        ProducerListData data({});
        // The folder in capitals has the same key as the environment's entry, so it is refused
        // just like the exact spelling on the next line.
        data.addAdditionalSearchPath(tree.expand(QStringLiteral("%/G")).toUpper().toStdString());
        data.addAdditionalSearchPath(tree.path("G"));
        QVERIFY(data.additionalSearchPaths().empty());
    }

    void unusedSearchPathsArePrunedByExactText() {
        ProducerTree tree({"Prod/a.cti"});
        ProducerListData data({});
        // The pruning compares this text with the parent part of each producer's path. Here the
        // two are identical, so the first call keeps the folder.
        const std::string folder = tree.path("Prod");
        data.addAdditionalSearchPath(folder);
        data.addProducer(folder + "/a.cti");
        data.removeUnusedSearchPaths();
        QCOMPARE(data.additionalSearchPaths(), Paths{folder});

        // The same key spelled otherwise: its parent is no longer the folder's text.
        data.addProducer(tree.path("prod/a.cti"));
        // The new spelling has replaced the stored path, whose parent now ends in "prod" while the
        // folder still reads "Prod". Case counts here, unlike in the keys.
        data.removeUnusedSearchPaths();
        QVERIFY(data.additionalSearchPaths().empty());
    }

    // What the settings file holds against what the object ends up with.
    void settingsAreMerged_data() {
        QTest::addColumn<QStringList>("library");
        QTest::addColumn<QStringList>("storedProducers");
        QTest::addColumn<QStringList>("storedSelected");
        QTest::addColumn<QStringList>("storedSearch");
        QTest::addColumn<QStringList>("producers");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("search");
        // Without a stored selection the library's p.cti stays selected. The stored s.cti joins
        // the producer list but is not selected.
        QTest::newRow("no selection key selects all")
            << QStringList{"%/G/p.cti"} << QStringList{"%/S/s.cti"} << QStringList{} << QStringList{"%/S"}
            << QStringList{"%/G/p.cti", "%/S/s.cti"} << QStringList{"%/G/p.cti"} << QStringList{"%/S"};
        // s.cti is stored only as selected, yet it also enters the producer list, and that in turn
        // keeps the folder S.
        QTest::newRow("stored selection replaces the library's")
            << QStringList{"%/G/p.cti"} << QStringList{} << QStringList{"%/S/s.cti"} << QStringList{"%/S"}
            << QStringList{"%/G/p.cti", "%/S/s.cti"} << QStringList{"%/S/s.cti"} << QStringList{"%/S"};
        // Once gone.cti is dropped, no listed producer lies in S, so the search path goes with it.
        QTest::newRow("gone selected file is dropped")
            << QStringList{"%/G/p.cti"} << QStringList{} << QStringList{"%/S/gone.cti", "%/G/p.cti"}
            << QStringList{"%/S"} << QStringList{"%/G/p.cti"} << QStringList{"%/G/p.cti"} << QStringList{};
        // S does contain s.cti on disk, but it is in no list. A folder is kept for its listed
        // producers, not for the files in it.
        QTest::newRow("search path without producer is dropped")
            << QStringList{"%/G/p.cti"} << QStringList{"%/G/p.cti"} << QStringList{} << QStringList{"%/S", "%/E"}
            << QStringList{"%/G/p.cti"} << QStringList{"%/G/p.cti"} << QStringList{};
    }
    void settingsAreMerged() {
        QFETCH(QStringList, library);
        QFETCH(QStringList, storedProducers);
        QFETCH(QStringList, storedSelected);
        QFETCH(QStringList, storedSearch);
        QFETCH(QStringList, producers);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, search);
        ProducerTree tree({"G/p.cti", "S/s.cti", "E/readme.txt"});
        qputenv("GENICAM_GENTL64_PATH", tree.expand("%/G").toUtf8());
        {
            QSettings ini = iniFile();
            ini.beginGroup("DefaultProducers");
            auto put = [&](const char* key, const QStringList& list) {
                QStringList expanded;
                for (const QString& s : list) expanded << tree.expand(s);
                // An empty column writes no key at all, which is how the rows describe a setting
                // that was never stored.
                if (!expanded.isEmpty()) ini.setValue(key, expanded);
            };
            put("ProducerList", storedProducers);
            put("SelectedProducerList", storedSelected);
            put("AdditionalSearchPath", storedSearch);
        }
        ProducerListData data(toQ(tree.expand(library)));
        QCOMPARE(data.producerList(), tree.expand(producers));
        QCOMPARE(data.selectedProducerList(), tree.expand(selected));
        QCOMPARE(data.additionalSearchPaths(), tree.expand(search));
    }

    void settingsRoundTrip() {
        ProducerTree tree({"S/s.cti", "T/t.cti"});
        {
            ProducerListData data({});
            data.addAdditionalSearchPath(tree.path("S"));
            data.addAdditionalSearchPath(tree.path("T"));
            data.addProducer(tree.path("S/s.cti"));
            data.addProducer(tree.path("T/t.cti"));
            // Only one of the two producers is selected, so the reread below would reveal a
            // selection that was lost or widened to both.
            data.addSelectedProducer(tree.path("T/t.cti"));
            data.writeSettings();
        }
        QSettings ini = iniFile();
        QCOMPARE(ini.value("/DefaultProducers/SelectedProducerList").toStringList(),
                 QStringList{QString::fromStdString(tree.path("T/t.cti"))});
        ProducerListData reread({});
        QCOMPARE(reread.producerList(), (Paths{tree.path("S/s.cti"), tree.path("T/t.cti")}));
        QCOMPARE(reread.selectedProducerList(), Paths{tree.path("T/t.cti")});
        QCOMPARE(reread.additionalSearchPaths(), (Paths{tree.path("S"), tree.path("T")}));

        // Empty lists remove their keys; other groups of the file stay.
        ini.setValue("/Other/Kept", 7);
        // Puts the foreign key on disk now. The later writeSettings() goes through another object
        // and has to find it there to preserve it.
        ini.sync();
        // Removing both producers empties the selection too and leaves S and T unused, so after
        // the pruning all three lists are empty.
        reread.removeProducer(tree.path("S/s.cti"));
        reread.removeProducer(tree.path("T/t.cti"));
        reread.removeUnusedSearchPaths();
        reread.writeSettings();
        // A fresh object, opened after the write, to check what the file now holds.
        QSettings after = iniFile();
        QVERIFY(!after.contains("/DefaultProducers/ProducerList"));
        QVERIFY(!after.contains("/DefaultProducers/SelectedProducerList"));
        QVERIFY(!after.contains("/DefaultProducers/AdditionalSearchPath"));
        QCOMPARE(after.value("/Other/Kept").toInt(), 7);
    }

    void missingFileIsCreated() {
        // init() has just deleted the file, so its presence below is the work of the constructor
        // alone.
        QVERIFY(!QFile::exists(ConfigData::getIniFilePath()));
        ProducerListData data({});
        QVERIFY(QFile::exists(ConfigData::getIniFilePath()));
    }
};

// These tests use no widgets, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(ProducerListTest)
#include "producer_list_test.moc"
