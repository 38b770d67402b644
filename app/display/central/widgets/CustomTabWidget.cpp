/*
 * Tab widget with an add button in the left corner and split and combine buttons in the right one,
 * whose clicks it passes on as signals. The signals for added, closing and changed tabs lead to
 * onNumTabsChanged, which sets the split buttons from the tab count. Tab names are edited in place
 * by a line edit put into the tab; m_editedTab links the methods that start, resize and finish the
 * edit, and -1 means that no edit is open. In document mode it paints the base line under the
 * corner widgets itself.
 */
#include "display/central/CustomTabWidget.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyleOptionTabBarBase>
#include <QStylePainter>

#include "display/GLImageView.h"
#include "display/central/AddTabButton.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ObjectNames.h"
#include "display/central/CombineAllViewsButton.h"
#include "display/central/CombineViewButton.h"
#include "display/central/CustomTabStyle.h"
#include "display/central/DraggableTabBar.h"
#include "display/central/HorizontalSplitButton.h"
#include "display/central/TabDrag.h"
#include "display/central/VerticalSplitButton.h"
#include "plots/Plot.h"

namespace central = brindle::display::central;

CustomTabWidget::CustomTabWidget(QWidget* parent) : QTabWidget(parent) {
    // setStyle does not take ownership, so the style gets this widget as parent and is deleted
    // with it.
    setStyle(new CustomTabStyle(this));
    // The tab bar is not laid out yet, so this is Qt's default child height.
    m_buttonSize = central::cornerButtonSize(tabBar()->height(), kMargin);

    // Qt wants a replacement bar set before the first tab is added. The bar finds its way back
    // here through its parent widget, which has to stay a CustomTabWidget for dragging to work.
    m_tabBar = new DraggableTabBar(this);
    setTabBar(m_tabBar);
    setMovable(true);
    m_tabBar->setMouseTracking(true);
    m_tabBar->setAcceptDrops(true);
    // This setting holds for the whole application, not just this widget.
    // DraggableTabBar::dragMoveEvent reads it back as its threshold.
    QApplication::setStartDragDistance(30);

    // The buttons need m_buttonSize from above, and makeConnections needs both the buttons and the
    // new tab bar, so this order has to stay.
    createCornerButtons();
    makeConnections();
    setFocusPolicy(Qt::StrongFocus);
}

void CustomTabWidget::createCornerButtons() {
    m_addButton = new AddTabButton(m_buttonSize, m_buttonSize, this);
    setCornerWidget(m_addButton, Qt::TopLeftCorner);

    m_cornerBox = new QGroupBox(this);
    auto* layout = new QHBoxLayout(m_cornerBox);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_horizontalSplit = new HorizontalSplitButton(m_buttonSize, m_buttonSize, m_cornerBox);
    m_verticalSplit = new VerticalSplitButton(m_buttonSize, m_buttonSize, m_cornerBox);
    m_combine = new CombineViewButton(m_buttonSize, m_buttonSize, m_cornerBox);
    m_combineAll = new CombineAllViewsButton(m_buttonSize, m_buttonSize, m_cornerBox);
    for (QWidget* button : {static_cast<QWidget*>(m_horizontalSplit), static_cast<QWidget*>(m_verticalSplit),
                            static_cast<QWidget*>(m_combine), static_cast<QWidget*>(m_combineAll)}) {
        layout->addWidget(button);
    }
    m_horizontalSplit->setEnabled(true);
    m_verticalSplit->setEnabled(true);
    setCornerWidget(m_cornerBox, Qt::TopRightCorner);
}

// newTabAdded has two receivers, which run in the order they are connected: first the split
// buttons are updated, then the current view is reset.
void CustomTabWidget::makeConnections() {
    connect(m_addButton, &AddTabButton::clicked, this, &CustomTabWidget::addTabButtonClicked);
    connect(m_tabBar, &DraggableTabBar::allTabsRemoved, this, &CustomTabWidget::allTabsRemoved);
    connect(m_horizontalSplit, &QAbstractButton::clicked, this, &CustomTabWidget::newHorizontalSplitViewRequested);
    connect(m_verticalSplit, &QAbstractButton::clicked, this, &CustomTabWidget::newVerticalSplitViewRequested);
    connect(m_combine, &QAbstractButton::clicked, this, &CustomTabWidget::combineViewToParentRequested);
    connect(m_combineAll, &QAbstractButton::clicked, this, &CustomTabWidget::combineAllViewsRequested);
    connect(this, &CustomTabWidget::newTabAdded, this, &CustomTabWidget::onNumTabsChanged);
    connect(this, &CustomTabWidget::newTabAdded, this, &CustomTabWidget::resetViewOnTabAdded);
    connect(this, &CustomTabWidget::tabCloseRequested, this, &CustomTabWidget::onNumTabsChanged);
    connect(this, &CustomTabWidget::numTabChanged, this, &CustomTabWidget::onNumTabsChanged);
}

void CustomTabWidget::hideCombineButton() {
    if (m_combine != nullptr) {
        m_combine->hide();
    }
}

void CustomTabWidget::hideCombineAllButton() {
    if (m_combineAll != nullptr) {
        m_combineAll->hide();
    }
}

void CustomTabWidget::showCombineAllButton() {
    if (m_combineAll != nullptr) {
        m_combineAll->show();
    }
}

void CustomTabWidget::showSplitButtons() {
    if (m_horizontalSplit != nullptr) {
        m_horizontalSplit->show();
    }
    if (m_verticalSplit != nullptr) {
        m_verticalSplit->show();
    }
}

// Kind 1 hides the horizontal split button and kind 2 the vertical one; for other values nothing
// happens.
void CustomTabWidget::hideSplitButton(int kind) {
    QWidget* button = nullptr;
    if (kind == 1) {
        button = m_horizontalSplit;
    } else if (kind == 2) {
        button = m_verticalSplit;
    }
    if (button != nullptr) {
        button->hide();
    }
}

// The request goes out first, so that a directly connected receiver has added its tab before
// newTabAdded makes this widget read the tab count and the current page.
void CustomTabWidget::addTabButtonClicked(bool) {
    emit tabAddRequested();
    emit newTabAdded();
}

// Ignored while a name is being edited, because m_editedTab can keep track of one editor only.
void CustomTabWidget::onTabBarDoubleClick(int tabIndex) {
    if (m_editedTab == -1) {
        startTabNameEditing(tabIndex);
    }
}

void CustomTabWidget::startTabNameEditing(int tabIndex) {
    m_editedTab = tabIndex;
    auto* edit = new QLineEdit;
    edit->setStyleSheet(central::names::kTabEditStyle);
    // Both signals are connected before setText, so filling in a name that is not empty already
    // runs adjustTabLineEdit and gives the editor its first size.
    connect(edit, &QLineEdit::editingFinished, this, &CustomTabWidget::finishTabNameEditing);
    connect(edit, &QLineEdit::textChanged, this, &CustomTabWidget::adjustTabLineEdit);
    edit->setText(tabText(tabIndex));
    edit->selectAll();
    // The label is cleared only after its text has gone into the editor; otherwise the name would
    // be lost, and without clearing it would show beside the editor.
    setTabText(tabIndex, QString());
    m_tabBar->setTabButton(tabIndex, QTabBar::LeftSide, edit);
    edit->setFocus();
}

// Relies on sender(), so it has an effect only when run as a slot of the line edit; a direct call
// normally returns early.
void CustomTabWidget::adjustTabLineEdit() {
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (edit == nullptr) {
        return;
    }
    const QFontMetrics metrics(edit->font());
    // The editor follows its text and stays 3 pixels wider: a text 50 pixels wide gives a width of
    // 53.
    edit->setFixedWidth(metrics.horizontalAdvance(edit->text()) + 3);
    edit->setFixedHeight(metrics.height());
    if (m_editedTab >= 0) {
        setTabText(m_editedTab, QString());
    }
}

void CustomTabWidget::finishTabNameEditing() {
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (edit == nullptr) {
        return;
    }
    // Taking the editor out of the tab can cost it the focus and raise editingFinished again.
    // Disconnecting first keeps the name from being stored and announced twice.
    disconnect(edit, nullptr, this, nullptr);
    const int index = m_editedTab;
    const QString text = edit->text();
    // If tabs were removed during the edit and the index is now past the end, the text is dropped,
    // but the editor is still put away below.
    if (index >= 0 && index < count()) {
        m_tabBar->setTabButton(index, QTabBar::LeftSide, nullptr);
        setTabText(index, text);
        emit tabTextChanged(index, text);
    }
    m_editedTab = -1;
    edit->hide();
    // The editor is the sender of the signal being handled, so it must not be deleted before
    // control is back in the event loop.
    edit->deleteLater();
}

void CustomTabWidget::onNumTabsChanged() {
    // The result may hold no value; both split buttons then keep the state they have.
    const auto enabled = central::splitButtonsEnabled(count());
    if (!enabled) {
        return;
    }
    m_horizontalSplit->setEnabled(*enabled);
    m_verticalSplit->setEnabled(*enabled);
}

// Resets the plot window of the current page, but only if its view type name contains "plot" in
// upper or lower case, its viewer really is a Plot and an image is loaded.
void CustomTabWidget::resetViewOnTabAdded() {
    auto* display = qobject_cast<CentralDisplay*>(currentWidget());
    if (display == nullptr || !display->getViewTypeName().contains(QLatin1String("plot"), Qt::CaseInsensitive)) {
        return;
    }
    // Keeps the viewer alive while the raw plot pointer taken from it is in use.
    const std::shared_ptr<CentralViewer> viewer = display->getCentralViewer();
    auto* plot = qobject_cast<Plot*>(viewer.get());
    if (plot != nullptr && plot->getImageView() != nullptr && plot->getImageView()->hasImage()) {
        plot->resetPlotWindow();
    }
}

void CustomTabWidget::paintEvent(QPaintEvent* event) {
    if (!documentMode()) {
        QTabWidget::paintEvent(event);
        return;
    }
    // The tabs start at the left edge, so the base line is drawn under each corner widget
    // here rather than where QTabWidget expects the corners.
    QStylePainter painter(this);
    // dy moves the line's rectangle down: a right corner widget at y 0 gets a rectangle that
    // starts at y 3 and keeps the widget's size.
    const struct {
        QWidget* widget;
        int dy;
    } corners[] = {{cornerWidget(Qt::TopLeftCorner), 0}, {cornerWidget(Qt::TopRightCorner), 3}};
    for (const auto& corner : corners) {
        if (corner.widget == nullptr || !corner.widget->isVisible()) {
            continue;
        }
        QStyleOptionTabBarBase base;
        base.initFrom(this);
        base.shape = tabBar()->shape();
        base.documentMode = true;
        base.rect = QRect(corner.widget->pos() + QPoint(0, corner.dy), corner.widget->size());
        base.tabBarRect = tabBar()->geometry();
        // tabRect is relative to the tab bar, while painting uses this widget's coordinates. With
        // the bar at x 10, a tab at x 80 becomes 90.
        base.selectedTabRect = tabBar()->tabRect(currentIndex()).translated(tabBar()->pos());
        painter.drawPrimitive(QStyle::PE_FrameTabBarBase, base);
    }
}

// Reports true only if the bounding box of the uncovered region equals the whole widget. A covered
// strip along an edge gives false; a covered patch in the middle leaves the box, and so the
// result, unchanged.
void CustomTabWidget::checkVisibility() { emit visibilityChanged(visibleRegion().boundingRect() == rect()); }

void CustomTabWidget::showEvent(QShowEvent* event) {
    QTabWidget::showEvent(event);
    checkVisibility();
}

void CustomTabWidget::hideEvent(QHideEvent* event) {
    QTabWidget::hideEvent(event);
    checkVisibility();
}

// Qt calls this once the tab is gone, so onNumTabsChanged already reads the lower count. It also
// covers tabs that DraggableTabBar::takeTab moves to another widget.
void CustomTabWidget::tabRemoved(int index) {
    emit numTabChanged();
    QTabWidget::tabRemoved(index);
}
