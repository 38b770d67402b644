/*
 * Arranges tab widgets as panes in one row or column and moves tabs between them when a pane asks
 * to split or combine. m_tabWidgets holds the panes in order; its first entry is the one that
 * combining all gathers into, and the placeholder appears there when it is the only pane and
 * empty. Slots that concern one pane find it through sender(), so they must be reached by a signal
 * of that pane. Splitting and combining finish by giving the panes equal sizes.
 */
#include "display/central/CustomSplitter.h"

#include <algorithm>

#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "CentralResources.h"
#include "display/central/ObjectNames.h"
#include "display/central/CustomTabWidget.h"

namespace names = brindle::display::central::names;

namespace {

enum SplitButton { kHorizontalSplit = 1, kVerticalSplit = 2 };

// Moves the tab at `index` of `from` to the end of `to`, announcing the count on both.
void moveTab(CustomTabWidget* from, int index, CustomTabWidget* to) {
    // Page and text are read before the removal, after which the index means another tab.
    // removeTab does not delete the page, so it can be added elsewhere.
    QWidget* page = from->widget(index);
    const QString text = from->tabText(index);
    from->removeTab(index);
    emit from->numTabChanged();
    to->addTab(page, text);
    emit to->numTabChanged();
}

}  // namespace

CustomSplitter::CustomSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    brindle::display::central::initCentralResources();
}

CustomTabWidget* CustomSplitter::addCustomTabWidget() {
    // Having the splitter as parent is enough to insert the pane, at the end; no addWidget call is
    // needed.
    auto* tabWidget = new CustomTabWidget(this);
    connect(tabWidget, &CustomTabWidget::newHorizontalSplitViewRequested, this,
            &CustomSplitter::onCreateHorizontalSplitViewClicked);
    connect(tabWidget, &CustomTabWidget::newVerticalSplitViewRequested, this,
            &CustomSplitter::onCreateVerticalSplitViewClicked);
    connect(tabWidget, &CustomTabWidget::combineViewToParentRequested, this, &CustomSplitter::onCombineToParentClicked);
    connect(tabWidget, &CustomTabWidget::combineAllViewsRequested, this, &CustomSplitter::onCombineAllViewsClicked);
    connect(tabWidget, &CustomTabWidget::allTabsRemoved, this, &CustomSplitter::onAllTabsRemoved);

    tabWidget->setObjectName(names::kTabWidgetPrefix + QString::number(m_tabWidgets.size()));
    tabWidget->setEnabled(true);
    tabWidget->setTabsClosable(true);
    tabWidget->setCurrentIndex(-1);

    m_tabWidgets.append(tabWidget);
    // Sent after the append, so the index is already valid in getTabWidgets(): 0 for the first
    // pane, 1 for the second.
    emit newCustomTabWidgetCreated(static_cast<int>(m_tabWidgets.size()) - 1);

    if (m_tabWidgets.size() == 1) {
        tabWidget->hideCombineButton();
        tabWidget->hideCombineAllButton();
        // Added to a splitter already on screen, the only pane would otherwise start (and
        // stay) collapsed to a width of 0.
        tabWidget->show();
        setEqualSizes();
    } else {
        m_tabWidgets.first()->showCombineAllButton();
    }
    updateTabWidgetButtons();
    return tabWidget;
}

// Never returns null, as it creates a pane if there is none. Focus on a page inside a pane does
// not count, since hasFocus() looks only at the pane or its focus proxy; the first pane is
// returned then.
CustomTabWidget* CustomSplitter::getCurrentTabWidget() {
    for (CustomTabWidget* tabWidget : m_tabWidgets) {
        if (tabWidget->hasFocus()) {
            return tabWidget;
        }
    }
    return m_tabWidgets.isEmpty() ? addCustomTabWidget() : m_tabWidgets.first();
}

QList<CustomTabWidget*> CustomSplitter::getTabWidgets() const { return m_tabWidgets; }

void CustomSplitter::setEqualSizes() {
    // Shares of the real extent: a list of ones would be read as pixels, and the panes'
    // different minimum sizes would then decide the split.
    const int extent = orientation() == Qt::Horizontal ? width() : height();
    const int count = static_cast<int>(m_tabWidgets.size());
    if (count > 0) {
        // An extent of 1000 with 3 panes gives 333 each. The lower limit of 1 matters while the
        // splitter has no real extent, because a size of 0 would collapse the pane.
        setSizes(QList<int>(count, std::max(1, extent / count)));
    }
}

// Tabs still inside are deleted together with the pane, so the combine slots call moveAllTabs
// first.
void CustomSplitter::removeTabWidget(CustomTabWidget* tabWidget) {
    m_tabWidgets.removeOne(tabWidget);
    tabWidget->close();
    // Out of the panes now, deleted later: the request may come from inside its own tab bar
    // (a drop that emptied it while its drag is still running).
    tabWidget->setParent(nullptr);
    tabWidget->deleteLater();
}

void CustomSplitter::updateTabWidgetButtons() {
    for (CustomTabWidget* tabWidget : m_tabWidgets) {
        emit tabWidget->numTabChanged();
    }
    if (m_tabWidgets.size() == 1) {
        m_tabWidgets.first()->hideCombineAllButton();
        // split() hid one kind of split button; with a single pane left, both directions are
        // possible again.
        m_tabWidgets.first()->showSplitButtons();
    }
}

void CustomSplitter::onCreateHorizontalSplitViewClicked() { split(Qt::Horizontal); }

void CustomSplitter::onCreateVerticalSplitViewClicked() { split(Qt::Vertical); }

// The orientation applies to the whole splitter, so panes never mix directions: the button for the
// other kind is hidden on all of them until one pane remains. The new pane goes to the end and not
// beside its source; splitting A in A, B, C gives A, B, C, new.
void CustomSplitter::split(Qt::Orientation orientation) {
    setOrientation(orientation);
    auto* source = qobject_cast<CustomTabWidget*>(sender());
    if (source == nullptr || !m_tabWidgets.contains(source)) {
        return;
    }
    CustomTabWidget* added = addCustomTabWidget();
    // With no current tab the index is -1, and the new pane starts empty.
    if (source->currentIndex() >= 0) {
        moveTab(source, source->currentIndex(), added);
    }
    const int otherKind = orientation == Qt::Horizontal ? kVerticalSplit : kHorizontalSplit;
    for (CustomTabWidget* tabWidget : m_tabWidgets) {
        tabWidget->hideSplitButton(otherKind);
    }
    setEqualSizes();
}

// Taking index 0 each time keeps the order: a, b moved to a pane holding x gives x, a, b. Only the
// target announces its count, as both callers remove the source afterwards.
void CustomSplitter::moveAllTabs(CustomTabWidget* from, CustomTabWidget* to) {
    while (from->count() > 0) {
        QWidget* page = from->widget(0);
        const QString text = from->tabText(0);
        from->removeTab(0);
        to->addTab(page, text);
        emit to->numTabChanged();
    }
}

void CustomSplitter::onCombineToParentClicked() {
    auto* source = qobject_cast<CustomTabWidget*>(sender());
    const int index = static_cast<int>(m_tabWidgets.indexOf(source));
    if (source == nullptr || index < 0) {
        return;
    }
    // The first tab widget has no combine button; should a request come from it anyway,
    // its tabs stay where they are.
    if (index == 0) {
        return;
    }
    // The neighbour before the source takes its tabs: with panes 0, 1 and 2, a request from 2 adds
    // them to the end of 1.
    CustomTabWidget* target = m_tabWidgets.at(index - 1);
    moveAllTabs(source, target);
    removeTabWidget(source);
    updateTabWidgetButtons();
    setEqualSizes();
}

void CustomSplitter::onCombineAllViewsClicked() {
    if (m_tabWidgets.isEmpty()) {
        return;
    }
    CustomTabWidget* first = m_tabWidgets.first();
    // Works from the last pane backwards, so panes holding a, b and c end up as one with a, c, b.
    while (m_tabWidgets.size() > 1) {
        CustomTabWidget* last = m_tabWidgets.last();
        moveAllTabs(last, first);
        removeTabWidget(last);
    }
    updateTabWidgetButtons();
    setEqualSizes();
}

void CustomSplitter::onAllTabsRemoved() {
    auto* source = qobject_cast<CustomTabWidget*>(sender());
    // This is the splitter's own indexOf, which gives -1 for a pane that removeTabWidget has
    // already taken out, so it is not removed twice.
    const int index = source != nullptr ? indexOf(source) : -1;
    if (index >= 0 && m_tabWidgets.size() > 1) {
        removeTabWidget(source);
    }
    updateTabWidgetButtons();
    // The new first tab widget never offers to combine into a left neighbour, also when it
    // is the only one left.
    if (index == 0 && !m_tabWidgets.isEmpty()) {
        m_tabWidgets.first()->hideCombineButton();
    }
    showPlaceholderIfApplies();
}

// Moves no tabs: the pages in the removed panes are deleted with them.
void CustomSplitter::removeAllButFirstTabWidget() {
    if (m_tabWidgets.size() <= 1) {
        return;
    }
    while (m_tabWidgets.size() > 1) {
        removeTabWidget(m_tabWidgets.last());
    }
    setEqualSizes();
}

void CustomSplitter::setAddTabPlaceholderEnabled(bool enabled) { m_placeholderEnabled = enabled; }

void CustomSplitter::showPlaceholderIfApplies() {
    // The placeholder itself counts as a tab, so a repeated call does not add a second one.
    if (!m_placeholderEnabled || m_tabWidgets.size() != 1 || m_tabWidgets.first()->count() != 0) {
        return;
    }
    CustomTabWidget* tabWidget = m_tabWidgets.first();
    auto* placeholder = new QWidget;
    placeholder->setObjectName(names::kPlaceholder);
    auto* layout = new QVBoxLayout(placeholder);
    layout->setAlignment(Qt::AlignHCenter);
    auto* button = new QPushButton(placeholder);
    button->setIcon(QIcon(names::kNewTabPicture));
    button->setToolTip(tr(names::kPlaceholderTip));
    button->setMaximumSize(100, 100);
    button->setIconSize(QSize(90, 90));
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, tabWidget, &CustomTabWidget::tabAddRequested);
    tabWidget->addTab(placeholder, QString());
    // Hidden so that the placeholder does not look like an ordinary tab; removeAddTabPlaceholder
    // shows the bar again.
    tabWidget->tabBar()->hide();
}

// Call this after the first real tab was added: it acts only on a count of 2, the placeholder and
// that tab. With the placeholder alone it does nothing, so the pane is not emptied.
void CustomSplitter::removeAddTabPlaceholder() {
    if (m_tabWidgets.size() != 1) {
        return;
    }
    CustomTabWidget* tabWidget = m_tabWidgets.first();
    auto* placeholder = tabWidget->findChild<QWidget*>(names::kPlaceholder);
    if (placeholder == nullptr || tabWidget->count() != 2) {
        return;
    }
    tabWidget->tabBar()->show();
    // The page is not removed here; that is left to whatever handles tabCloseRequested.
    emit tabWidget->tabCloseRequested(tabWidget->indexOf(placeholder));
}
