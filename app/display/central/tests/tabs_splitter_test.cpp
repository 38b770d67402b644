// Viewer tabs, the splitter that holds them and the configure dialog, on the offscreen platform.
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "display/central/ObjectNames.h"
#include "display/central/CombineAllViewsButton.h"
#include "display/central/CombineViewButton.h"
#include "display/central/ConfigureCentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "display/central/DraggableTabBar.h"
#include "display/central/HorizontalSplitButton.h"
#include "display/central/TabDrag.h"
#include "display/central/VerticalSplitButton.h"

namespace names = brindle::display::central::names;
using brindle::qttest::child;

namespace {

// A page standing in for a display: a label with the tab's text, so moves can be traced.
QWidget* page(const QString& text) {
    // Created without a parent; addTab() takes ownership. The object name repeats the text, which
    // lets tabTexts() notice a page that ended up under the wrong tab.
    auto* label = new QLabel(text);
    label->setObjectName(text);
    return label;
}

void addPages(CustomTabWidget* tabs, const QStringList& texts) {
    for (const QString& text : texts) {
        tabs->addTab(page(text), text);
    }
}

// Lists the tab texts in order and adds an extra entry for a mismatch: tab "b" over page "c"
// yields "b", "<page c>", so a comparison with the plain texts fails and names the stray page.
QStringList tabTexts(const CustomTabWidget* tabs) {
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i) {
        texts << tabs->tabText(i);
        // The page travels with its text.
        if (tabs->widget(i)->objectName() != tabs->tabText(i)) {
            texts << QStringLiteral("<page %1>").arg(tabs->widget(i)->objectName());
        }
    }
    return texts;
}

DraggableTabBar* barOf(CustomTabWidget* tabs) { return qobject_cast<DraggableTabBar*>(tabs->tabBar()); }

// The main window's way of closing a display tab.
void closeTab(CustomTabWidget* tabs, int index) {
    // Fetched before removeTab(), which does not delete the page and after which the index means a
    // different tab.
    QWidget* page = tabs->widget(index);
    tabs->removeTab(index);
    delete page;
    // Sent once the last page is gone. A splitter may drop the tab widget in answer, so nothing
    // touches it afterwards.
    if (tabs->count() == 0) {
        emit tabs->allTabsRemoved();
    }
}

// Straight to the widget: QApplication routes drop events through its running drag, and a
// synthetic drop has none.
void deliver(QWidget* widget, QEvent* event) { static_cast<QObject*>(widget)->event(event); }

// Objects given to deleteLater() live until the event loop handles the request. Tests that check
// for destruction call this instead of waiting.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

class TabsSplitterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void splitButtonsFollowTabCount();
    void renameWithEnter();
    void dropMovesTab_data();
    void dropMovesTab();
    void draggingOnlyTabEmptiesSource();
    void dragEnterNeedsFormat_data();
    void dragEnterNeedsFormat();
    void foreignDropIgnored();
    void freshSplitter();
    void splitMovesCurrentTab_data();
    void splitMovesCurrentTab();
    void combineSecondOfThree();
    void combineAll();
    void combineFromFirstChangesNothing();
    void emptiedSecondTabWidgetIsRemoved();
    void placeholder();
    void removePlaceholderClosesIt();
    void configureDialog_data();
    void configureDialog();
    void configureDialogDeviceAndEmptySource();
    void screenshots();
};

// A split moves one tab out and has to leave one behind, so the buttons need two tabs. Counts of
// 1, 2, 3, 2, 1 give disabled, enabled, enabled, enabled, disabled.
void TabsSplitterTest::splitButtonsFollowTabCount() {
    CustomTabWidget tabs;
    auto* horizontal = tabs.findChild<HorizontalSplitButton*>();
    auto* vertical = tabs.findChild<VerticalSplitButton*>();
    QVERIFY(horizontal && vertical);
    QCOMPARE(horizontal->size(), QSize(26, 26));

    struct Step {
        const char* action;
        bool enabled;
    };
    const Step steps[] = {{"add", false}, {"add", true}, {"add", true}, {"close", true}, {"close", false}};
    for (const Step& step : steps) {
        if (QByteArray(step.action) == "add") {
            tabs.addTab(page(QString::number(tabs.count())), "t");
            // The test sends this itself after adding. After closeTab() it does not, so there the
            // buttons have to follow the removal without help.
            emit tabs.numTabChanged();
        } else {
            closeTab(&tabs, 0);
        }
        QCOMPARE(horizontal->isEnabled(), step.enabled);
        QCOMPARE(vertical->isEnabled(), step.enabled);
    }
    // The last tab gone: the buttons keep their state.
    closeTab(&tabs, 0);
    QCOMPARE(horizontal->isEnabled(), false);
}

// Renaming blanks the tab's text and puts a line edit in the tab's left button slot. Return writes
// the new text back, removes the editor and reports index and text.
void TabsSplitterTest::renameWithEnter() {
    CustomTabWidget tabs;
    addPages(&tabs, {"a", "b", "c"});
    tabs.show();
    QSignalSpy renamed(&tabs, &CustomTabWidget::tabTextChanged);

    // Called by name through the meta-object; invokeMethod() returns false when no such slot with
    // an int argument exists, so renaming the slot fails here.
    QVERIFY(QMetaObject::invokeMethod(&tabs, "startTabNameEditing", Q_ARG(int, 1)));
    QCOMPARE(tabs.tabText(1), QString());
    auto* edit = qobject_cast<QLineEdit*>(tabs.tabBar()->tabButton(1, QTabBar::LeftSide));
    QVERIFY(edit);
    QCOMPARE(edit->text(), QString("b"));
    // The old name is preselected, so typing replaces it.
    QCOMPARE(edit->selectedText(), QString("b"));

    // A double click elsewhere while renaming starts no second editor.
    QVERIFY(QMetaObject::invokeMethod(&tabs, "onTabBarDoubleClick", Q_ARG(int, 0)));
    QCOMPARE(tabs.tabText(0), QString("a"));
    QVERIFY(tabs.tabBar()->tabButton(0, QTabBar::LeftSide) == nullptr);

    edit->selectAll();
    QTest::keyClicks(edit, "renamed");
    // Typing alone changes nothing on the tab: its text stays blank until Return commits the edit.
    QCOMPARE(tabs.tabText(1), QString());
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(renamed.at(0).at(0).toInt(), 1);
    QCOMPARE(renamed.at(0).at(1).toString(), QString("renamed"));
    QCOMPARE(tabs.tabText(1), QString("renamed"));
    QVERIFY(tabs.tabBar()->tabButton(1, QTabBar::LeftSide) == nullptr);

    // Finished: a double click renames again.
    QVERIFY(QMetaObject::invokeMethod(&tabs, "onTabBarDoubleClick", Q_ARG(int, 0)));
    QVERIFY(tabs.tabBar()->tabButton(0, QTabBar::LeftSide) != nullptr);
}

// Columns are the drag and the expected tabs of both sides afterwards. With sameBar the two sides
// are one tab widget, so source and target list the same tabs.
void TabsSplitterTest::dropMovesTab_data() {
    QTest::addColumn<bool>("sameBar");
    QTest::addColumn<int>("draggedIndex");
    QTest::addColumn<int>("dropOnTab");  // -1: the empty area right of the last tab
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<QStringList>("target");
    QTest::addColumn<QString>("targetCurrent");

    // Appending leaves the target's current tab alone, so t0 stays current.
    QTest::newRow("other bar, empty area appends")
        << false << 0 << -1 << QStringList{"s1"} << QStringList{"t0", "t1", "s0"} << "t0";
    // Dropping s1 on t1 at index 1 puts it there and shifts t1 to 2; the inserted tab becomes
    // current.
    QTest::newRow("other bar, on a tab inserts there")
        << false << 1 << 1 << QStringList{"s0"} << QStringList{"t0", "s1", "t1"} << "s1";
    // t0 is current when it is taken out, which makes t1 current, and t1 stays so when t0 comes
    // back at the end.
    QTest::newRow("same bar, to the end")
        << true << 0 << -1 << QStringList{"t1", "t0"} << QStringList{"t1", "t0"} << "t1";
}

void TabsSplitterTest::dropMovesTab() {
    QFETCH(bool, sameBar);
    QFETCH(int, draggedIndex);
    QFETCH(int, dropOnTab);
    QFETCH(QStringList, source);
    QFETCH(QStringList, target);
    QFETCH(QString, targetCurrent);

    CustomSplitter splitter;
    CustomTabWidget* to = splitter.addCustomTabWidget();
    // With sameBar both names refer to the same tab widget, and adding s0 and s1 is skipped below.
    CustomTabWidget* from = sameBar ? to : splitter.addCustomTabWidget();
    addPages(to, {"t0", "t1"});
    if (!sameBar) {
        addPages(from, {"s0", "s1"});
    }
    to->setCurrentIndex(0);
    splitter.resize(900, 300);
    splitter.show();
    // Tab rectangles are used for the press and drop points, so the bars need their real layout
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&splitter));

    QSignalSpy targetCount(to, &CustomTabWidget::numTabChanged);
    const QPoint pressed = barOf(from)->tabRect(draggedIndex).center();
    const QRect last = barOf(to)->tabRect(to->count() - 1);
    // Ten pixels right of the last tab lies outside all tabs, where tabAt() answers -1, the same
    // value the row uses for the empty area.
    const QPoint dropped =
        dropOnTab < 0 ? QPoint(last.right() + 10, last.center().y()) : barOf(to)->tabRect(dropOnTab).center();
    // Makes sure the point hits what the row describes before the move is judged by it.
    QVERIFY(barOf(to)->tabAt(dropped) == dropOnTab);

    // takeTab() gets positions, not indexes: the press point is in the source bar's coordinates
    // and the drop point in the target's.
    QVERIFY(barOf(to)->takeTab(barOf(from), pressed, dropped));
    QCOMPARE(tabTexts(from), source);
    QCOMPARE(tabTexts(to), target);
    QCOMPARE(to->tabText(to->currentIndex()), targetCurrent);
    // At least one notice is required; a move within one bar both removes and inserts, so the
    // exact number is left open.
    QVERIFY(targetCount.count() >= 1);
}

void TabsSplitterTest::draggingOnlyTabEmptiesSource() {
    CustomSplitter splitter;
    CustomTabWidget* first = splitter.addCustomTabWidget();
    // A QPointer turns null when the widget is destroyed, which is how the removal is checked
    // below.
    QPointer<CustomTabWidget> second = splitter.addCustomTabWidget();
    addPages(first, {"a"});
    addPages(second, {"b"});
    splitter.resize(900, 300);
    splitter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splitter));
    QSignalSpy emptied(second.data(), &CustomTabWidget::allTabsRemoved);

    // The point (-1, -1) is on no tab, so "b" is appended behind "a". It was the only tab of its
    // bar, which makes the move report allTabsRemoved.
    QVERIFY(barOf(first)->takeTab(barOf(second), barOf(second)->tabRect(0).center(), QPoint(-1, -1)));
    QCOMPARE(emptied.count(), 1);
    QCOMPARE(tabTexts(first), (QStringList{"a", "b"}));
    // The splitter drops the emptied tab widget; the remaining one may split but not combine.
    QCOMPARE(splitter.getTabWidgets(), QList<CustomTabWidget*>{first});
    // The list loses the emptied tab widget at once, but the object itself goes with a deferred
    // delete.
    flushDeletes();
    QVERIFY(second.isNull());
    QVERIFY(first->findChild<CombineAllViewsButton*>()->isHidden());
    QVERIFY(!first->findChild<HorizontalSplitButton*>()->isHidden());
}

void TabsSplitterTest::dragEnterNeedsFormat_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("tab data") << QString(names::kTabMimeType) << true;
    QTest::newRow("text from another program") << QString("text/plain") << false;
}

void TabsSplitterTest::dragEnterNeedsFormat() {
    QFETCH(QString, format);
    QFETCH(bool, accepted);
    CustomTabWidget tabs;
    addPages(&tabs, {"a"});
    QMimeData mime;
    // The payload is a valid point in both rows, so the format name alone decides the outcome.
    mime.setData(format, brindle::display::central::encodeTabDragPoint(QPoint(5, 5)));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so an acceptance can come from nowhere but the tab bar.
    enter.setAccepted(false);
    deliver(tabs.tabBar(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
}

void TabsSplitterTest::foreignDropIgnored() {
    // Another process's drag carries our format but no tab bar: nothing may be read from it.
    CustomTabWidget tabs;
    addPages(&tabs, {"a", "b"});
    tabs.resize(400, 200);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QSignalSpy counted(&tabs, &CustomTabWidget::numTabChanged);
    QSignalSpy emptied(&tabs, &CustomTabWidget::allTabsRemoved);

    const QPoint onTab = tabs.tabBar()->tabRect(0).center();
    // One payload is a well-formed point right on the first tab, the other a single byte. Neither
    // event has a running drag behind it, so there is no source widget, and both must be refused
    // with tabs and signal counts unchanged.
    for (const QByteArray& data : {brindle::display::central::encodeTabDragPoint(onTab), QByteArray("\x01")}) {
        QMimeData mime;
        mime.setData(names::kTabMimeType, data);
        QDropEvent drop(QPointF(onTab), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        deliver(tabs.tabBar(), &drop);
        QVERIFY(!drop.isAccepted());
    }
    QCOMPARE(tabTexts(&tabs), (QStringList{"a", "b"}));
    QCOMPARE(counted.count(), 0);
    QCOMPARE(emptied.count(), 0);
}

// The first tab widget is created on demand: getTabWidgets() stays empty until
// getCurrentTabWidget() makes number 0, and a second call returns that same one.
void TabsSplitterTest::freshSplitter() {
    CustomSplitter splitter;
    QCOMPARE(splitter.orientation(), Qt::Horizontal);
    QVERIFY(splitter.getTabWidgets().isEmpty());
    // Connected before the first access because creation is announced during that call.
    QSignalSpy created(&splitter, &CustomSplitter::newCustomTabWidgetCreated);
    CustomTabWidget* tabs = splitter.getCurrentTabWidget();
    QCOMPARE(tabs->objectName(), QString("customTabWidget-0"));
    QCOMPARE(created.count(), 1);
    QCOMPARE(created.at(0).at(0).toInt(), 0);
    // isHidden() reads the widget's own hidden state, so it gives an answer although this splitter
    // is never shown; isVisible() would be false for the whole tree.
    QVERIFY(tabs->findChild<CombineViewButton*>()->isHidden());
    QVERIFY(tabs->findChild<CombineAllViewsButton*>()->isHidden());
    QVERIFY(tabs->tabsClosable());
    QCOMPARE(splitter.getCurrentTabWidget(), tabs);
}

void TabsSplitterTest::splitMovesCurrentTab_data() {
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("horizontal") << true;
    QTest::newRow("vertical") << false;
}

void TabsSplitterTest::splitMovesCurrentTab() {
    QFETCH(bool, horizontal);
    CustomSplitter splitter;
    CustomTabWidget* first = splitter.addCustomTabWidget();
    addPages(first, {"a", "b", "c"});
    // The middle tab is chosen so that the test sees the gap close: "b" leaves and "a", "c" keep
    // their order.
    first->setCurrentIndex(1);
    splitter.resize(900, 600);
    splitter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splitter));

    // The two button classes need a common type for the conditional expression, hence the casts.
    auto* button = horizontal ? static_cast<QAbstractButton*>(first->findChild<HorizontalSplitButton*>())
                              : static_cast<QAbstractButton*>(first->findChild<VerticalSplitButton*>());
    // click() does nothing on a disabled button, so this check keeps a failed split from being
    // blamed on the splitting itself.
    QVERIFY(button->isEnabled());
    button->click();

    QCOMPARE(splitter.getTabWidgets().size(), 2);
    CustomTabWidget* second = splitter.getTabWidgets().at(1);
    QCOMPARE(second->objectName(), QString("customTabWidget-1"));
    QCOMPARE(splitter.orientation(), horizontal ? Qt::Horizontal : Qt::Vertical);
    QCOMPARE(tabTexts(first), (QStringList{"a", "c"}));
    QCOMPARE(tabTexts(second), QStringList{"b"});
    // The sizes may settle after the click, so they are polled. One pixel of difference is allowed
    // because an odd width cannot be halved.
    QTRY_VERIFY(splitter.sizes().size() == 2 && qAbs(splitter.sizes().at(0) - splitter.sizes().at(1)) <= 1);
    // After a split both tab widgets keep the button for the direction in use and hide the other,
    // so the splitter has one orientation throughout.
    for (CustomTabWidget* tabs : splitter.getTabWidgets()) {
        QCOMPARE(tabs->findChild<VerticalSplitButton*>()->isHidden(), horizontal);
        QCOMPARE(tabs->findChild<HorizontalSplitButton*>()->isHidden(), !horizontal);
    }
    // The first tab widget offers "combine all", the new one also "combine".
    QVERIFY(!first->findChild<CombineAllViewsButton*>()->isHidden());
    QVERIFY(first->findChild<CombineViewButton*>()->isHidden());
    QVERIFY(!second->findChild<CombineViewButton*>()->isHidden());
}

// The tabs of the second go behind those of the first in their old order, and the third is
// untouched.
void TabsSplitterTest::combineSecondOfThree() {
    CustomSplitter splitter;
    CustomTabWidget* first = splitter.addCustomTabWidget();
    QPointer<CustomTabWidget> second = splitter.addCustomTabWidget();
    CustomTabWidget* third = splitter.addCustomTabWidget();
    addPages(first, {"a"});
    addPages(second, {"b", "c"});
    addPages(third, {"d"});

    second->findChild<CombineViewButton*>()->click();
    QCOMPARE(splitter.getTabWidgets(), (QList<CustomTabWidget*>{first, third}));
    QCOMPARE(tabTexts(first), (QStringList{"a", "b", "c"}));
    QCOMPARE(tabTexts(third), QStringList{"d"});
    // count() is QSplitter's own tally of child widgets, which includes the emptied one until it
    // is really destroyed, so it is checked after the deferred delete.
    flushDeletes();
    QVERIFY(second.isNull());
    QCOMPARE(splitter.count(), 2);
}

void TabsSplitterTest::combineAll() {
    CustomSplitter splitter;
    CustomTabWidget* first = splitter.addCustomTabWidget();
    addPages(first, {"a"});
    addPages(splitter.addCustomTabWidget(), {"b"});
    addPages(splitter.addCustomTabWidget(), {"c", "d"});

    first->findChild<CombineAllViewsButton*>()->click();
    QCOMPARE(splitter.getTabWidgets(), QList<CustomTabWidget*>{first});
    // The last tab widget is emptied first, then the one before it, while each keeps its inner
    // order: "c", "d" come ahead of "b".
    QCOMPARE(tabTexts(first), (QStringList{"a", "c", "d", "b"}));
    // One tab widget is left, so there is nothing to combine, and its four tabs are enough to
    // split again.
    QVERIFY(first->findChild<CombineAllViewsButton*>()->isHidden());
    QVERIFY(first->findChild<HorizontalSplitButton*>()->isEnabled());
}

void TabsSplitterTest::combineFromFirstChangesNothing() {
    // The first tab widget hides its combine button; a request from it anyway must not try
    // to move its tabs into itself.
    CustomSplitter splitter;
    CustomTabWidget* first = splitter.addCustomTabWidget();
    CustomTabWidget* second = splitter.addCustomTabWidget();
    addPages(first, {"a", "b"});
    addPages(second, {"c"});
    // Sent straight from the tab widget, bypassing the hidden button.
    emit first->combineViewToParentRequested();
    QCOMPARE(splitter.getTabWidgets(), (QList<CustomTabWidget*>{first, second}));
    QCOMPARE(tabTexts(first), (QStringList{"a", "b"}));
}

void TabsSplitterTest::emptiedSecondTabWidgetIsRemoved() {
    CustomSplitter splitter;
    CustomTabWidget* first = splitter.addCustomTabWidget();
    CustomTabWidget* second = splitter.addCustomTabWidget();
    addPages(first, {"a"});
    addPages(second, {"b"});
    // Switched on to show that an emptied tab widget is dropped, not given a placeholder, while
    // another one still holds a tab.
    splitter.setAddTabPlaceholderEnabled(true);
    // Hidden beforehand, so the checks after the removal show that a tab widget left alone gets
    // its split buttons back.
    first->hideSplitButton(1);
    first->hideSplitButton(2);

    closeTab(second, 0);
    QCOMPARE(splitter.getTabWidgets(), QList<CustomTabWidget*>{first});
    QVERIFY(!first->findChild<HorizontalSplitButton*>()->isHidden());
    QVERIFY(!first->findChild<VerticalSplitButton*>()->isHidden());
    QVERIFY(first->findChild<CombineAllViewsButton*>()->isHidden());
    QCOMPARE(tabTexts(first), QStringList{"a"});  // no placeholder while a display is open

    // Removing the first of two: the new first hides its combine button.
    CustomTabWidget* third = splitter.addCustomTabWidget();
    addPages(third, {"c"});
    QVERIFY(!third->findChild<CombineViewButton*>()->isHidden());
    // The first of two goes this time. The combine button of the other was just seen as shown, so
    // its hiding must come from moving up to first place.
    closeTab(first, 0);
    QCOMPARE(splitter.getTabWidgets(), QList<CustomTabWidget*>{third});
    QVERIFY(third->findChild<CombineViewButton*>()->isHidden());
}

// The only tab widget is kept when it runs empty, with or without the placeholder; the setting
// decides just whether a page is put in.
void TabsSplitterTest::placeholder() {
    for (const bool enabled : {true, false}) {
        // A fresh splitter for each setting, so nothing carries over from the pass before.
        CustomSplitter splitter;
        CustomTabWidget* tabs = splitter.addCustomTabWidget();
        addPages(tabs, {"a"});
        splitter.setAddTabPlaceholderEnabled(enabled);
        closeTab(tabs, 0);
        if (!enabled) {
            QCOMPARE(tabs->count(), 0);
            continue;
        }
        // The placeholder is an ordinary tab for the counting, with empty text and a hidden bar.
        // Code that counts displays has to recognise it by the page's object name.
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(0), QString());
        QCOMPARE(tabs->widget(0)->objectName(), QString(names::kPlaceholder));
        QVERIFY(tabs->tabBar()->isHidden());
        auto* button = tabs->widget(0)->findChild<QPushButton*>();
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QString(names::kPlaceholderTip));
        QCOMPARE(button->iconSize(), QSize(90, 90));
        QVERIFY(!button->icon().isNull());
        // Watched on the tab widget, not the button: the click has to be passed on as a request to
        // add a tab.
        QSignalSpy addRequested(tabs, &CustomTabWidget::tabAddRequested);
        button->click();
        QCOMPARE(addRequested.count(), 1);
    }
}

void TabsSplitterTest::removePlaceholderClosesIt() {
    CustomSplitter splitter;
    CustomTabWidget* tabs = splitter.addCustomTabWidget();
    addPages(tabs, {"a"});
    splitter.setAddTabPlaceholderEnabled(true);
    closeTab(tabs, 0);
    QSignalSpy closeRequested(tabs, &QTabWidget::tabCloseRequested);

    splitter.removeAddTabPlaceholder();  // only the placeholder: stays
    QCOMPARE(closeRequested.count(), 0);

    // The display is added behind the placeholder, which keeps index 0, so the request below must
    // name 0.
    addPages(tabs, {"display"});
    splitter.removeAddTabPlaceholder();
    // The splitter asks for the closing with the same signal a tab's close button uses, so whoever
    // handles tabCloseRequested must cope with a placeholder index too. The tab bar is shown
    // again.
    QCOMPARE(closeRequested.count(), 1);
    QCOMPARE(closeRequested.at(0).at(0).toInt(), 0);
    QVERIFY(!tabs->tabBar()->isHidden());
}

// The channel choice matters for a single channel alone; in the other rows the box must be
// disabled.
void TabsSplitterTest::configureDialog_data() {
    QTest::addColumn<QString>("viewType");
    QTest::addColumn<bool>("channelEnabled");
    QTest::newRow("All Channel") << "All Channel" << false;
    QTest::newRow("Single Channel") << "Single Channel" << true;
    QTest::newRow("Horizontal Line Plot") << "Horizontal Line Plot" << false;
    QTest::newRow("Vertical Line Plot") << "Vertical Line Plot" << false;
    QTest::newRow("Histogram") << "Histogram" << false;
}

void TabsSplitterTest::configureDialog() {
    QFETCH(QString, viewType);
    QFETCH(bool, channelEnabled);
    // The first argument maps devices to their streams, the second lists the channel names.
    ConfigureCentralDisplay dialog({{"cam1", {"Stream0"}}}, {"Red", "Green", "Blue"});
    auto* viewTypes = child<QComboBox>(&dialog, names::kViewTypeBox);
    auto* channels = child<QComboBox>(&dialog, names::kChannelBox);
    QCOMPARE(viewTypes->count(), 5);
    QVERIFY(!channels->isEnabled());
    // Away first, so that every row changes the text.
    viewTypes->setCurrentText("Histogram");
    viewTypes->setCurrentText("Single Channel");
    viewTypes->setCurrentText(viewType);
    QCOMPARE(channels->isEnabled(), channelEnabled);
    QCOMPARE(dialog.getViewType(), viewType);
    // A disabled box still reports its selection, so callers get "Red" even for view types that do
    // not use a channel.
    QCOMPARE(dialog.getSelectedChannel(), QString("Red"));
}

// The source box follows the device box: cam1 offers two streams, cam2 one, and cam3 none, which
// gives an empty source instead of a leftover from cam2.
void TabsSplitterTest::configureDialogDeviceAndEmptySource() {
    ConfigureCentralDisplay dialog({{"cam1", {"Stream0", "Stream1"}}, {"cam2", {"StreamX"}}, {"cam3", {}}}, {"Grey"});
    QCOMPARE(dialog.windowTitle(), QString(names::kConfigureTitle));
    auto* devices = child<QComboBox>(&dialog, names::kDeviceBox);
    auto* sources = child<QComboBox>(&dialog, names::kSourceBox);
    QCOMPARE(devices->count(), 3);
    QCOMPARE(dialog.getSource(), QString("Stream0"));
    QCOMPARE(sources->count(), 2);
    devices->setCurrentText("cam2");
    QCOMPARE(sources->count(), 1);
    QCOMPARE(dialog.getSource(), QString("StreamX"));
    devices->setCurrentText("cam3");
    QCOMPARE(dialog.getSource(), QString());

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    // The create button works even with the empty source of cam3, so the caller has to deal with
    // that case. Each button ends in its own signal, once.
    child<QPushButton>(&dialog, names::kCreateButton)->click();
    child<QPushButton>(&dialog, names::kCancelButton)->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 1);

    // Without devices and channels the getters answer with empty strings.
    ConfigureCentralDisplay empty({}, {});
    QCOMPARE(empty.getSource(), QString());
    QCOMPARE(empty.getSelectedChannel(), QString());
}

void TabsSplitterTest::screenshots() {
    CustomSplitter splitter;
    CustomTabWidget* first = splitter.addCustomTabWidget();
    addPages(first, {"SN:1234 - All Channel", "SN:1234 - Histogram"});
    // The current tab is the one a split moves, so "All Channel" goes to the new half and
    // "Histogram" stays.
    first->setCurrentIndex(0);
    first->findChild<HorizontalSplitButton*>()->click();
    splitter.resize(900, 300);
    splitter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splitter));
    // An empty result from saveScreenshot() counts as failure here; how the picture looks is not
    // compared.
    QVERIFY(!brindle::qttest::saveScreenshot(&splitter, "display", "tabs_split").isEmpty());

    CustomSplitter empty;
    CustomTabWidget* tabs = empty.addCustomTabWidget();
    addPages(tabs, {"a"});
    empty.setAddTabPlaceholderEnabled(true);
    // Closing the last tab through the helper brings up the placeholder that the second picture
    // shows.
    closeTab(tabs, 0);
    empty.resize(500, 300);
    empty.show();
    QVERIFY(QTest::qWaitForWindowExposed(&empty));
    QVERIFY(!brindle::qttest::saveScreenshot(&empty, "display", "tabs_placeholder").isEmpty());

    ConfigureCentralDisplay dialog({{"cam1", {"Stream0"}}}, {"Grey"});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "display", "configure_dialog").isEmpty());
}

QTEST_MAIN(TabsSplitterTest)
#include "tabs_splitter_test.moc"
