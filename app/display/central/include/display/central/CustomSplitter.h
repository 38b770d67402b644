// The viewer area of the main window: a splitter of viewer tab widgets that carries out
// their split and combine requests, removes emptied tab widgets and shows the add-tab
// placeholder once the last display is closed.
#pragma once

#include <QList>
#include <QSplitter>

class CustomTabWidget;

class CustomSplitter : public QSplitter {
    Q_OBJECT

public:
    explicit CustomSplitter(QWidget* parent = nullptr);

    CustomTabWidget* addCustomTabWidget();
    // The tab widget with the keyboard focus, else the first, else a new one.
    CustomTabWidget* getCurrentTabWidget();
    QList<CustomTabWidget*> getTabWidgets() const;
    void removeAllButFirstTabWidget();
    void removeAddTabPlaceholder();
    void setAddTabPlaceholderEnabled(bool enabled);
    void updateTabWidgetButtons();

signals:
    void newCustomTabWidgetCreated(int tabWidgetIndex);
    void createTabWidget();

private slots:
    void onCreateHorizontalSplitViewClicked();
    void onCreateVerticalSplitViewClicked();
    void onCombineToParentClicked();
    void onCombineAllViewsClicked();
    void onAllTabsRemoved();

private:
    void split(Qt::Orientation orientation);
    void moveAllTabs(CustomTabWidget* from, CustomTabWidget* to);
    void removeTabWidget(CustomTabWidget* tabWidget);
    void setEqualSizes();
    void showPlaceholderIfApplies();

    QList<CustomTabWidget*> m_tabWidgets;
    bool m_placeholderEnabled = false;
};
