// A tab widget of the viewer area: one display per tab, a "New tab" button after the last
// tab, split and combine buttons in the right corner, tabs draggable between tab widgets and
// renamed in place. It only raises requests; the splitter and the main window carry them out.
#pragma once

#include <QTabWidget>

class QGroupBox;
class QLineEdit;
class AddTabButton;
class CombineAllViewsButton;
class CombineViewButton;
class DraggableTabBar;
class HorizontalSplitButton;
class VerticalSplitButton;

class CustomTabWidget : public QTabWidget {
    Q_OBJECT

public:
    explicit CustomTabWidget(QWidget* parent = nullptr);

    void hideCombineButton();
    void hideCombineAllButton();
    void showCombineAllButton();
    void showSplitButtons();
    // 1: the horizontal-split button, 2: the vertical-split button; other kinds do nothing.
    void hideSplitButton(int kind);

signals:
    void newHorizontalSplitViewRequested();
    void newVerticalSplitViewRequested();
    void combineViewToParentRequested();
    void combineAllViewsRequested();
    void tabAddRequested();
    void newTabAdded();
    void numTabChanged();
    void allTabsRemoved();
    void tabTextChanged(int index, QString text);
    void visibilityChanged(bool visible);

protected slots:
    void addTabButtonClicked(bool checked);
    void onTabBarDoubleClick(int tabIndex);
    void startTabNameEditing(int tabIndex);
    void finishTabNameEditing();
    void adjustTabLineEdit();
    void onNumTabsChanged();
    void resetViewOnTabAdded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void tabRemoved(int index) override;

private:
    void createCornerButtons();
    void makeConnections();
    void checkVisibility();

    static constexpr int kMargin = 4;
    int m_buttonSize = 0;
    int m_editedTab = -1;
    DraggableTabBar* m_tabBar = nullptr;
    AddTabButton* m_addButton = nullptr;
    QGroupBox* m_cornerBox = nullptr;
    HorizontalSplitButton* m_horizontalSplit = nullptr;
    VerticalSplitButton* m_verticalSplit = nullptr;
    CombineViewButton* m_combine = nullptr;
    CombineAllViewsButton* m_combineAll = nullptr;
};
