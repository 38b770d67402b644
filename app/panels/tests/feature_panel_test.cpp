// The feature tree delegate and panel over a scripted module: editors and what
// they commit, expansion state, search, detail box, and builds cut short.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <hostile/HostileFiles.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "FakeFeatureTree.h"
#include "panels/DataFolder.h"
#include "panels/DoubleSliderBox.h"
#include "panels/DoubleSpinBox.h"
#include "panels/FeatureTreeDelegate.h"
#include "panels/FeatureTreeFilterModel.h"
#include "panels/FeatureTreeModel.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/LongLongSpinBox.h"
#include "panels/PanelsSetup.h"
#include "panels/SliderBox.h"

using brindle::panels::DoubleSliderBox;
using brindle::panels::SliderBox;
using paneltest::FakeFeatureTree;
using paneltest::setText;

namespace {

// GainRaw is hidden at this level and visible at Guru, so the tests tell by that row whether a
// rebuild took the new level.
constexpr auto kExpert = VYX::VYX_VISIBILITY_EXPERT;
constexpr auto kGuru = VYX::VYX_VISIBILITY_GURU;

// Categories Analog (Gain, BlackLevel, guru GainRaw) and Format (Width, Free, Ip,
// Mac, Hex, Exposure, Ratio, Mode), commands Reset and Locked.
void addCamera(FakeFeatureTree& tree) {
    tree.add("Root", "Analog", VYX_FT_CATEGORY);
    // The limits have five decimals so that the detail box has something to round; the increment
    // of 0.5 is also the step expected in floatSteps.
    tree.add("Analog", "Gain", VYX_FT_FLOAT, [](auto& p) {
        p.floatMin = 1.23456;
        p.floatMax = 9.87654;
        p.floatIncrement = 0.5;
        p.floatValue = 2;
    });
    tree.add("Analog", "BlackLevel", VYX_FT_INTEGER);
    tree.add("Analog", "GainRaw", VYX_FT_INTEGER, [](auto& p) { p.visibility = 3; });
    tree.add("Root", "Format", VYX_FT_CATEGORY);
    // Valid values are 4, 12, 20 and so on up to 996. The start value fits: 4 + 12 * 8 = 100.
    tree.add("Format", "Width", VYX_FT_INTEGER, [](auto& p) {
        p.intMin = 4;
        p.intMax = 1000;
        p.intIncrement = 8;
        p.intValue = 100;
    });
    // An increment of 0 means there are no steps to snap to, and dividing by it has to be avoided.
    tree.add("Format", "Free", VYX_FT_INTEGER, [](auto& p) {
        p.intMin = 0;
        p.intMax = 100;
        p.intIncrement = 0;
        p.intValue = 50;
    });
    tree.add("Format", "Ip", VYX_FT_INTEGER, [](auto& p) {
        p.representation = 5;
        p.intValue = 0xC0A80101;
    });
    tree.add("Format", "Mac", VYX_FT_INTEGER, [](auto& p) {
        p.representation = 6;
        p.intValue = 0x0011223344AALL;
    });
    tree.add("Format", "Hex", VYX_FT_INTEGER, [](auto& p) {
        p.representation = 4;
        p.intValue = 31;
    });
    // Exposure, Ratio and Small set no increment. They differ in unit and maximum, from which the
    // editor's step is then derived.
    tree.add("Format", "Exposure", VYX_FT_FLOAT, [](auto& p) {
        p.floatMax = 1000;
        p.floatValue = 10;
        setText(p.unit, 512, "us");
    });
    tree.add("Format", "Ratio", VYX_FT_FLOAT, [](auto& p) {
        p.floatMax = 1000;
        setText(p.unit, 512, "mm");
    });
    tree.add("Format", "Small", VYX_FT_FLOAT, [](auto& p) { p.floatMax = 10; });
    tree.add("Format", "Mode", VYX_FT_ENUMERATION, [](auto& p) { setText(p.stringValue, 512, "On"); });
    tree.vyx.nodes["Mode"].entries = {fake::param("On", VYX_FT_ENUM_ENTRY), fake::param("Off", VYX_FT_ENUM_ENTRY)};
    tree.add("Format", "Flag", VYX_FT_BOOLEAN, [](auto& p) { p.intValue = 0; });
    tree.add("Format", "Reset", VYX_FT_COMMAND);
    // Not writable from the start, so its button has to come up disabled.
    tree.add("Format", "Locked", VYX_FT_COMMAND, [](auto& p) { p.accessMode = 2; });
}

// Notes the parent of every message box shown while it lives.
class BoxParents : public QObject {
public:
    // Filters the events of the whole application, because the boxes are created inside the panel
    // and cannot be reached beforehand. The list is held by reference and has to outlive this
    // object.
    explicit BoxParents(QList<QWidget*>& parents) : m_parents(parents) { qApp->installEventFilter(this); }
    ~BoxParents() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) m_parents << box->parentWidget();
        // The event is only watched; returning true would swallow it and keep the box from being
        // shown properly.
        return false;
    }

private:
    QList<QWidget*>& m_parents;
};

// A shown panel over a scripted tree, with shortcuts to its view, rows and editors. The tree is
// filled before and has to outlive the panel, which goes on talking to its manager.
class Panel {
public:
    explicit Panel(FakeFeatureTree& tree, VYX::vyxFeatureVisibility level = kGuru)
        : widget(new FeatureTreeWidget(tree.makeManager(), false, level)) {
        widget->resize(500, 600);
        // The constructor alone is not enough: reset() builds the model, and index() finds rows
        // from then on.
        widget->reset(level);
        widget->show();
    }
    ~Panel() { delete widget; }

    FeatureTreeView* view() const { return widget->treeView(); }
    // Searches the model the view shows, which is the filter. A row that is filtered out therefore
    // gives an invalid index, and the tests use this to check visibility. Indexes from here need
    // mapToSource() before they go to the feature model.
    QModelIndex index(const QString& name, int column = 1) const {
        QAbstractItemModel* model = view()->model();
        const auto hits = model->match(model->index(0, 0), FeatureTreeModel::FeatureNameRole, name, 1,
                                       Qt::MatchFixedString | Qt::MatchCaseSensitive | Qt::MatchRecursive);
        return hits.isEmpty() ? QModelIndex() : hits.first().siblingAtColumn(column);
    }
    template <typename T>
    T* openEditor(const QString& name) {
        const QModelIndex i = index(name);
        view()->edit(i);
        return qobject_cast<T*>(view()->indexWidget(i));
    }
    // Calls the delegate directly, as the view does when an editor commits, so the tests depend on
    // neither focus nor window activation.
    void commit(QWidget* editor, const QString& name) {
        view()->itemDelegate()->setModelData(editor, view()->model(), index(name));
    }
    // A tree view keeps a persistent index for each expanded item, so expanded rows are among the
    // filter's persistent ones; isExpanded() drops the others. Sorting gives a fixed order to
    // compare with. The names are display texts, such as "Analog display".
    QStringList expanded() const {
        QStringList names;
        for (const QModelIndex& i : widget->filterModel()->persistentIndexes()) {
            if (view()->isExpanded(i)) names << i.data().toString();
        }
        names.sort();
        return names;
    }

    FeatureTreeWidget* widget;
};

}  // namespace

class FeaturePanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_data.isValid());
        // Set before the panels are initialized, so that a data folder derived from this variable
        // lies in the temporary directory and not in the user's own. The check above comes first
        // because an invalid directory has no usable path.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        brindle::qttest::failOnConnectWarnings();
        brindle::panels::initialize();
    }
    // Runs before each data row. A refusing test that stops at a failed check never reaches its
    // own reset, and the static result would make later writes fail.
    void init() { FakeFeatureTree::writeResult = 0; }

    void integerCommits_data() {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<qlonglong>("boxValue");
        QTest::addColumn<qlonglong>("written");
        // Values snap to the nearest step counted from the minimum: (13 - 4) / 8 = 1.125 gives one
        // step, 4 + 8 = 12. For 7 it is 0.375, so no step and 4.
        QTest::newRow("min 4, inc 8: 13 -> 12") << "Width" << 13LL << 12LL;
        QTest::newRow("min 4, inc 8: 7 -> 4") << "Width" << 7LL << 4LL;
        // The tie: (8 - 4) / 8 is exactly 0.5 and goes up, to 12.
        QTest::newRow("min 4, inc 8: 8 -> 12") << "Width" << 8LL << 12LL;
        // Without an increment the value goes as it is (it used to be written as 0).
        QTest::newRow("inc 0: 5 stays 5") << "Free" << 5LL << 5LL;
    }
    void integerCommits() {
        QFETCH(QString, feature);
        QFETCH(qlonglong, boxValue);
        QFETCH(qlonglong, written);
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        auto* box = panel.openEditor<SliderBox>(feature);
        QVERIFY(box);
        {
            // A changed value commits by itself. With the spin box's signals blocked, the raw
            // value stays in the editor and the commit below is the one write to be counted.
            QSignalBlocker quiet(box->spinBox());
            box->spinBox()->setValue(boxValue);
        }
        // Drops the calls made while building the panel and opening the editor.
        tree.vyx.calls.clear();
        panel.commit(box, feature);
        QCOMPARE(tree.vyx.count(QString("setInt %1 %2").arg(feature).arg(written).toStdString()), 1);
    }

    // A given increment wins. Without one, the unit or a small maximum picks the step: both
    // Exposure and Ratio go up to 1000, so there it is the unit that decides.
    void floatSteps_data() {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<double>("step");
        QTest::newRow("no increment, unit us") << "Exposure" << 1.0;
        // The step comes from a float constant. Widened to double it is about 0.1000000015, too
        // far from 0.1 for QCOMPARE, so the expectation is widened the same way.
        QTest::newRow("no increment, unit mm") << "Ratio" << double(0.1f);
        QTest::newRow("no increment, maximum 10") << "Small" << double(0.01f);
        QTest::newRow("increment given") << "Gain" << 0.5;
    }
    void floatSteps() {
        QFETCH(QString, feature);
        QFETCH(double, step);
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        auto* box = panel.openEditor<DoubleSliderBox>(feature);
        QVERIFY(box);
        QCOMPARE(box->spinBox()->singleStep(), step);
    }

    // Intermediate means that more typing can still complete the text; Invalid means that nothing
    // added to it can, so a line edit refuses the keystroke.
    void addressValidators_data() {
        QTest::addColumn<bool>("mac");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::newRow("IPv4 complete") << false << "192.168.0.1" << int(QValidator::Acceptable);
        QTest::newRow("IPv4 three octets") << false << "1.2.3" << int(QValidator::Intermediate);
        // Octets are limited to 255 by the pattern itself, not by a later check of the number.
        QTest::newRow("IPv4 octet 256") << false << "1.2.3.256" << int(QValidator::Invalid);
        // A group may have a single digit, and upper and lower case may be mixed.
        QTest::newRow("MAC complete, mixed case") << true << "0-1a-2B-3c-4D-5e" << int(QValidator::Acceptable);
        QTest::newRow("MAC five groups") << true << "00-11-22-33-44" << int(QValidator::Intermediate);
        QTest::newRow("MAC letter g") << true << "0g" << int(QValidator::Invalid);
    }
    void addressValidators() {
        QFETCH(bool, mac);
        QFETCH(QString, text);
        QFETCH(int, state);
        QRegularExpressionValidator validator(QRegularExpression(mac ? FeatureTreeDelegate::macAddressPattern()
                                                                     : FeatureTreeDelegate::ipAddressPattern()));
        // validate() takes the cursor position by reference, so it needs a variable even though
        // the tests do not look at it.
        int pos = 0;
        QCOMPARE(int(validator.validate(text, pos)), state);
    }

    // Focus-out commits an address only when it is complete; an incomplete text used
    // to be written as 0.0.0.0 / 00-00-00-00-00-00.
    void addressCommits_data() {
        // An empty "write" means that no integer may be written. The last column is the editor's
        // text after it has been filled again from the model.
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("editorAfter");
        QTest::newRow("IPv4 complete") << "Ip"
                                       << "10.0.0.2"
                                       << "setInt Ip 167772162"
                                       << "10.0.0.2";
        QTest::newRow("IPv4 incomplete") << "Ip"
                                         << "1.2.3"
                                         << ""
                                         << "192.168.1.1";
        // The groups read as 0x001A2B3C4D5E, which is 112394521950. On refilling, the short first
        // group is padded and the letters become upper case.
        QTest::newRow("MAC complete") << "Mac"
                                      << "0-1a-2B-3c-4D-5e"
                                      << "setInt Mac 112394521950"
                                      << "00-1A-2B-3C-4D-5E";
        QTest::newRow("MAC incomplete") << "Mac"
                                        << "00-11-22"
                                        << ""
                                        << "00-11-22-33-44-AA";
        QTest::newRow("hex") << "Hex"
                             << "0x20"
                             << "setInt Hex 32"
                             << "0x20";
        // A prefix without digits is no number, so the old 31 stays and the editor goes back to
        // 0x1F.
        QTest::newRow("hex incomplete") << "Hex"
                                        << "0x"
                                        << ""
                                        << "0x1F";
    }
    void addressCommits() {
        QFETCH(QString, feature);
        QFETCH(QString, text);
        QFETCH(QString, write);
        QFETCH(QString, editorAfter);
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        auto* edit = panel.openEditor<QLineEdit>(feature);
        QVERIFY(edit);
        edit->setText(text);
        tree.vyx.calls.clear();
        panel.commit(edit, feature);
        // Counts any integer write, whatever its feature or value, so a wrong one shows up as
        // well. The exact call is checked after that.
        int writes = 0;
        for (const auto& call : tree.vyx.calls) writes += QString::fromStdString(call).startsWith("setInt");
        QCOMPARE(writes, write.isEmpty() ? 0 : 1);
        if (!write.isEmpty()) QCOMPARE(tree.vyx.count(write.toStdString()), 1);
        // Filling the editor again shows what the model holds now: the new value after a write,
        // the old one after a text that was passed over.
        panel.view()->itemDelegate()->setEditorData(edit, panel.index(feature));
        QCOMPARE(edit->text(), editorAfter);
    }

    // The model would write an unchanged enumeration again, so the comparison with the current
    // value has to happen in the delegate.
    void enumerationCommitsOnlyOnChange() {
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        auto* combo = panel.openEditor<QComboBox>("Mode");
        QVERIFY(combo);
        QCOMPARE(combo->currentIndex(), 0);
        tree.vyx.calls.clear();
        panel.commit(combo, "Mode");
        QCOMPARE(tree.vyx.count("setString Mode On"), 0);
        combo->setCurrentIndex(1);  // commits through currentIndexChanged
        QCOMPARE(tree.vyx.count("setString Mode Off"), 1);
        // The row holds "Off" by now, so this commit finds no change and the count stays at the
        // one write made above.
        panel.commit(combo, "Mode");
        QCOMPARE(tree.vyx.count("setString Mode Off"), 1);
    }

    // The editor stays open across two refusals. The second round shows that putting the old value
    // back leaves it able to commit and report again.
    void refusedWriteReportsAndRefills() {
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        QSignalSpy failed(panel.widget, &FeatureTreeWidget::setDataFailed);
        QSignalSpy closeAgain(panel.widget, &FeatureTreeWidget::setDelegateEditorToClose);
        auto* box = panel.openEditor<SliderBox>("Width");
        QVERIFY(box);
        FakeFeatureTree::writeResult = VYX::InvalidParameter;
        // Commits without a call to commit(). 500 is 4 + 62 * 8 and 700 is 4 + 87 * 8, so both are
        // valid steps, and it is the refusal alone that brings the box back to 100.
        box->setValue(500);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(box->value(), 100);
        box->setValue(700);
        QCOMPARE(failed.count(), 2);
        QCOMPARE(closeAgain.count(), 2);
        QCOMPARE(box->value(), 100);
    }

    // A refused toggle of a Boolean is reported like a refused edit; the row stays.
    void refusedToggleReports() {
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        QSignalSpy failed(panel.widget, &FeatureTreeWidget::setDataFailed);
        FakeFeatureTree::writeResult = VYX::InvalidParameter;
        // The slot is called by its name. A misspelt name or argument type shows up at run time
        // and not when compiling: nothing happens, and the counts below fail.
        QMetaObject::invokeMethod(panel.widget, "onTreeViewItemActivated", Q_ARG(QModelIndex, panel.index("Flag")));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(panel.index("Flag").data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // The same activation with writes accepted again: the count stays at 1, as a toggle that
        // succeeds reports no failure.
        FakeFeatureTree::writeResult = 0;
        QMetaObject::invokeMethod(panel.widget, "onTreeViewItemActivated", Q_ARG(QModelIndex, panel.index("Flag")));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(panel.index("Flag").data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }

    // The panel shows the box its model asks for after a user set's load or save, over itself.
    void userSetBoxes_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("load") << "UserSetLoad"
                              << "Load User Setting successful!";
        QTest::newRow("save") << "UserSetSave"
                              << "Save User Setting successful!";
    }
    void userSetBoxes() {
        QFETCH(QString, command);
        QFETCH(QString, text);
        FakeFeatureTree tree;
        tree.add("Root", "UserSets", VYX_FT_CATEGORY);
        const QByteArray name = command.toUtf8();
        // The plain name is also set as display name, since the model picks the follow-up by
        // display name.
        tree.add("UserSets", name.constData(), VYX_FT_COMMAND,
                 [&name](auto& p) { setText(p.displayName, 512, name.constData()); });
        Panel panel(tree);
        // The command sits under a category. Its row has to be expanded and laid out before the
        // button can be found and clicked.
        panel.view()->expandAll();
        auto* button = qobject_cast<QPushButton*>(panel.view()->indexWidget(panel.index(command)));
        QVERIFY(button);
        // Which widget each box is shown over.
        QList<QWidget*> parents;
        // Both helpers have to be in place before the click, because the box opens and is answered
        // while the click is still being handled.
        BoxParents watch(parents);
        brindle::qttest::ModalResponder responder;
        responder.answerMessageBox(QMessageBox::Ok);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen()[0].title, QString("User Set Control"));
        QCOMPARE(responder.seen()[0].text, text);
        // Comparing the whole list checks two things: one box was shown, and its parent is the
        // panel.
        QCOMPARE(parents, QList<QWidget*>{panel.widget});
        QCOMPARE(tree.vyx.count("execute " + name.toStdString()), 1);
    }

    void executeButtons() {
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        panel.view()->expandAll();
        auto* button = qobject_cast<QPushButton*>(panel.view()->indexWidget(panel.index("Reset")));
        QVERIFY(button);
        QCOMPARE(button->text(), QString("Execute"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(tree.vyx.count("execute Reset"), 1);
        auto* locked = qobject_cast<QPushButton*>(panel.view()->indexWidget(panel.index("Locked")));
        QVERIFY(locked);
        QVERIFY(!locked->isEnabled());
        // A command that stops being writable is disabled the next time it is drawn.
        tree.node("Reset").accessMode = 2;
        // Reading the display text stands in for drawing the row; this read is what brings the
        // button's state up to date.
        panel.index("Reset").data(Qt::DisplayRole);
        QVERIFY(!button->isEnabled());
    }

    // Follows the state file through a panel's life: written by the refresh, used to expand the
    // rebuilt tree, and gone once the panel is destroyed.
    void expansionSurvivesRebuildAndStateFileGoes() {
        FakeFeatureTree tree;
        addCamera(tree);
        const QString stateFile = brindle::panels::dataFolderPath() + "/featureTreeState.ini";
        {
            Panel panel(tree, kExpert);
            // Analog is at top level, so its own parent is invalid and the second branch is taken:
            // the parent of Gain's row, which is Analog itself.
            panel.view()->expand(panel.index("Analog", 0).parent().isValid() ? QModelIndex()
                                                                             : panel.index("Gain", 0).parent());
            QCOMPARE(panel.expanded(), QStringList{"Analog display"});
            QSignalSpy expansion(panel.widget, &FeatureTreeWidget::treeViewExpansionChanged);
            // A refresh replaces the rows, and indexes into the old ones are of no use after it.
            // The expansion is carried over by name, and GainRaw shows that the level really
            // changed.
            panel.widget->onRefreshRequested(kGuru);
            QCOMPARE(panel.expanded(), QStringList{"Analog display"});
            QVERIFY(panel.index("GainRaw").isValid());
            QVERIFY(QFile::exists(stateFile));
            // Something is expanded at this point, so the call collapses. The last signal has to
            // say false, whatever came before it.
            panel.widget->collapseOrExpandAll();
            QVERIFY(expansion.count() > 0);
            QCOMPARE(expansion.last()[0].toBool(), false);
            QVERIFY(panel.view()->isAllCollapsed());
        }
        QVERIFY(!QFile::exists(stateFile));
        Panel fresh(tree);
        QVERIFY(fresh.expanded().isEmpty());
    }

    // A saved state is applied by name, and left alone when it names more than the tree can expand.
    void savedStateFile_data() {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("expanded");
        QTest::newRow("one category") << QStringList{"Analog display"} << QStringList{"Analog display"};
        QTest::newRow("names of another camera are passed over")
            << QStringList{"Other display", "Format display"} << QStringList{"Format display"};
        // The saved text has to equal the display text, so "Analog" does not expand "Analog
        // display".
        QTest::newRow("a name may only start like a category") << QStringList{"Analog"} << QStringList{};
        // Each of these names fits a category, so none is rejected for itself. The length of the
        // list alone has to make the panel leave it alone.
        QStringList many;
        for (int i = 0; i < 20000; ++i) many << QStringLiteral("Analog display");
        QTest::newRow("more names than categories: ignored") << many << QStringList{};
    }

    void savedStateFile() {
        QFETCH(QStringList, saved);
        QFETCH(QStringList, expanded);
        FakeFeatureTree tree;
        addCamera(tree);
        const QString stateFile = brindle::panels::dataFolderPath() + "/featureTreeState.ini";
        {
            QSettings settings(stateFile, QSettings::IniFormat);
            settings.setValue(QStringLiteral("FeatureTree/ExpandedItems"), saved);
        }
        QFile before(stateFile);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray content = before.readAll();
        before.close();
        Panel panel(tree);
        QCOMPARE(panel.expanded(), expanded);
        QFile after(stateFile);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Compared while the panel still lives, because its destruction removes the file. Building
        // may read the saved state but not rewrite it, not even when some names were unknown.
        QCOMPARE(after.readAll(), content);
    }

    // A FIFO, a folder or a huge file in the state file's place: the tree is built, saved and
    // rebuilt at once with nothing expanded, and the thing is neither read nor written over.
    void hostileStateFile_data() {
        QTest::addColumn<int>("kind");
        for (const auto kind :
             {brindle::testing::Hostile::Fifo, brindle::testing::Hostile::Folder, brindle::testing::Hostile::Huge})
            QTest::newRow(brindle::testing::hostileName(kind)) << static_cast<int>(kind);
    }
    // Opening a FIFO to read blocks until somebody writes to it, so a panel that tried would hang.
    // The work therefore runs inside runBounded().
    void hostileStateFile() {
        QFETCH(int, kind);
        FakeFeatureTree tree;
        addCamera(tree);
        const QString stateFile = brindle::panels::dataFolderPath() + "/featureTreeState.ini";
        brindle::testing::makeHostile(static_cast<brindle::testing::Hostile>(kind), stateFile.toStdString());
        // Type and size are noted beforehand, without opening the thing, and compared after the
        // refresh to show that it was not replaced or written.
        const QFileInfo info(stateFile);
        const bool wasFile = info.isFile();
        const bool wasDir = info.isDir();
        const qint64 size = info.size();
        brindle::testing::runBounded(QTest::currentDataTag(), [&] {
            Panel panel(tree, kExpert);
            QVERIFY(panel.expanded().isEmpty());
            // Gives the refresh an expansion worth saving, so that leaving the path alone is
            // really put to the test.
            panel.view()->expand(panel.index("Gain", 0).parent());
            panel.widget->onRefreshRequested(kGuru);
            QVERIFY(panel.index("GainRaw").isValid());
            const QFileInfo after(stateFile);
            QCOMPARE(after.isFile(), wasFile);
            QCOMPARE(after.isDir(), wasDir);
            QCOMPARE(after.size(), size);
        });
        // The first call deals with a folder, the second with a FIFO or a file. The path has to be
        // free again, as the next row and other tests use it.
        QDir(stateFile).removeRecursively();
        QFile::remove(stateFile);
    }

    // The expansion is saved when a search starts and put back when it ends; changing the word in
    // between must not save again.
    void searchSavesOnceAndAnInvalidOneRestores() {
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        panel.view()->expand(panel.index("Width", 0).parent());
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        panel.widget->setSearchWordInModel(QRegularExpression("gain", ci));
        QVERIFY(panel.widget->isSearchActive());
        QVERIFY(!panel.index("Width").isValid());
        QVERIFY(panel.index("Gain").isValid());
        // If the next word saved the state again, it would store this collapsed tree, and Format
        // would not come back at the end.
        panel.view()->collapseAll();
        panel.widget->setSearchWordInModel(QRegularExpression("gai", ci));  // not saved again
        QVERIFY(panel.expanded().isEmpty());
        // An unclosed group is no valid expression. It ends the search instead of filtering by it:
        // the hidden rows return, and so does the saved expansion.
        panel.widget->setSearchWordInModel(QRegularExpression("(", ci));
        QVERIFY(!panel.widget->isSearchActive());
        QVERIFY(panel.index("Width").isValid());
        QCOMPARE(panel.expanded(), QStringList{"Format display"});
    }

    void doubleClickShowsTheDetailAndFollowsTheRow() {
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        const QModelIndex gain = panel.index("Gain");
        // The role is set on the feature model, so the view's index is mapped through the filter
        // first. Live update is turned off here so that the last check can see the double click
        // turn it on.
        panel.widget->sourceModel()->setData(panel.widget->filterModel()->mapToSource(gain), false,
                                             FeatureTreeModel::SetLiveUpdateRole);
        brindle::qttest::ModalResponder responder;
        responder.answerMessageBox(QMessageBox::Ok);
        panel.widget->onFeatureDoubleClicked(gain);
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen()[0].title, QString("Feature Detail"));
        // Limits are rounded to four decimals, 1.23456 to 1.2346 and 9.87654 to 9.8765, while 0.5
        // gets no trailing zeros.
        QCOMPARE(responder.seen()[0].text, QString("Feature Name: Gain\nType: Float\nAccess Mode: Read/Write\n"
                                                   "Visibility: Beginner\nMinimum: 1.2346\nMaximum: 9.8765\n"
                                                   "Increment :0.5"));
        QVERIFY(panel.index("Gain").data(FeatureTreeModel::LiveUpdateRole).toBool());
    }

    // Activating a Boolean's value toggles it; its detail names the access before the type.
    void booleanRows() {
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        QMetaObject::invokeMethod(panel.widget, "onTreeViewItemActivated", Q_ARG(QModelIndex, panel.index("Flag")));
        QCOMPARE(tree.vyx.count("setBool Flag 1"), 1);
        QCOMPARE(panel.index("Flag").data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        brindle::qttest::ModalResponder responder;
        responder.answerMessageBox(QMessageBox::Ok);
        panel.widget->onFeatureDoubleClicked(panel.index("Flag"));
        QCOMPARE(responder.count(), 1);
        // A Boolean has no range, so the text ends after the visibility, with its line break.
        QCOMPARE(responder.seen()[0].text,
                 QString("Feature Name: Flag\nAccess Mode: Read/Write\nType: Boolean\nVisibility: Beginner\n"));
    }

    // Events are served while a model is built; the panel may be closed, or asked
    // to rebuild, in the middle of it.
    void buildCutShort() {
        FakeFeatureTree tree;
        addCamera(tree);
        {
            // QPointer becomes null when the panel is deleted, which is how the test sees that it
            // went away during reset().
            QPointer<FeatureTreeWidget> panel = new FeatureTreeWidget(tree.makeManager(), false, kGuru);
            // Due as soon as events are served, which first happens inside reset(). After that,
            // reset() has to return without touching its own members.
            QTimer::singleShot(0, panel, [&] { delete panel.data(); });
            panel->reset(kGuru);
            QVERIFY(panel.isNull());
        }
        Panel panel(tree, kExpert);
        // A second reset starts inside the first one. The later request has to win: GainRaw is
        // visible in the end, although the outer call asked for Expert.
        QTimer::singleShot(0, panel.widget, [&] { panel.widget->reset(kGuru); });
        panel.widget->reset(kExpert);
        QVERIFY(panel.index("GainRaw").isValid());
        // The model of the interrupted build must not linger beside the new one as a child of the
        // view.
        QCOMPARE(panel.view()->findChildren<FeatureTreeModel*>().size(), 1);
    }

    // The main window reaches these by their signatures.
    void namedInterface_data() {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("isSignal");
        for (const char* s :
             {"deviceResetClicked()", "updateXMLClicked()", "setDataFailed()", "treeViewExpansionChanged(bool)",
              "setDelegateEditorToClose(bool)", "userSetLoadResultSent(VYX::vyxErr)",
              "userSetSaveResultSent(VYX::vyxErr)", "triggerDelayLinesResultSent(VYX::vyxErr,QString)",
              "ledFlashEnableResultSent(VYX::vyxErr,QString)"}) {
            QTest::newRow(s) << QByteArray(s) << true;
        }
        for (const char* s : {"onCustomContextMenu(QPoint)", "onEnablePollingActionTriggered(bool)",
                              "onFeatureDoubleClicked(QModelIndex)", "setSearchWordInModel(QRegularExpression)",
                              "collapseAll()", "expandAll()", "updateAfterErrorMessageDisplayed()",
                              "onDataChangedFired(QModelIndex,QModelIndex,QList<int>)",
                              "onTreeViewItemClicked(QModelIndex)", "onTreeViewItemActivated(QModelIndex)"}) {
            QTest::newRow(s) << QByteArray(s) << false;
        }
    }
    // fromName() knows a type by its registered name alone, so an alias has to be registered under
    // its own spelling. The last check ties the alias to the type it stands for.
    void metaTypesByName() {
        for (const char* name : {"vyxFeatureData", "VYX::vyxErr", "int64_t", "SliderBox*", "FeatureTreeView*"}) {
            QVERIFY2(QMetaType::fromName(name).isValid(), name);
        }
        QCOMPARE(QMetaType::fromName("vyxFeatureData"), QMetaType::fromType<FeatureParameterQt>());
    }

    void branchArrowOfACollapsedRowReportsExpansion() {
        FakeFeatureTree tree;
        addCamera(tree);
        Panel panel(tree);
        QSignalSpy expansion(panel.widget, &FeatureTreeWidget::treeViewExpansionChanged);
        const QRect row = panel.view()->visualRect(panel.index("Analog", 0));
        // Five pixels left of the row's rectangle lies the indentation with the branch arrow.
        // Coordinates are those of the viewport, which is also what receives the mouse press.
        QTest::mousePress(panel.view()->viewport(), Qt::LeftButton, {}, QPoint(row.left() - 5, row.center().y()));
        QVERIFY(!expansion.isEmpty());
        bool reportedTrue = false;
        // Accepts true from any of the signals, so the order and number of reports do not matter.
        for (const auto& args : expansion) reportedTrue = reportedTrue || args[0].toBool();
        QVERIFY(reportedTrue);
    }

    void namedInterface() {
        QFETCH(QByteArray, signature);
        QFETCH(bool, isSignal);
        const QMetaObject& meta = FeatureTreeWidget::staticMetaObject;
        // The meta object stores signatures in normalized form; without this step a stray space or
        // a const reference would make the lookup fail.
        const QByteArray normal = QMetaObject::normalizedSignature(signature);
        // Signals and slots are looked up separately, so one declared as the other kind gives -1
        // and fails, just like a missing one.
        QVERIFY2((isSignal ? meta.indexOfSignal(normal) : meta.indexOfSlot(normal)) >= 0, normal.constData());
    }

private:
    // Lives as long as the test object, so the data folder stays available to all tests and is
    // removed at the end.
    QTemporaryDir m_data;
};

QTEST_MAIN(FeaturePanelTest)
#include "feature_panel_test.moc"
