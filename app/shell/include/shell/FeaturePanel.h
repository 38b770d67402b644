// The camera features dock: per open camera a tab of feature trees (camera, interface,
// system, local device, and a page per open data stream), the search field, the refresh and
// collapse buttons above them, the user level (combo box and menu entries) the trees show,
// the feature dump and the boxes the trees' commands report.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>

#include "shell/ShellServices.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class DataStreamQt;
class FeatureTreeWidget;
class ModuleQt;
class QAction;
class QComboBox;
class QPushButton;
class QTabWidget;
class QWidget;
class SearchLineEdit;

namespace Marlo {
class IDevice;
}

namespace brindle::shell {

class MessageLog;

class FeaturePanel : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QWidget* window;      // parent of the trees until their tab takes them
        QTabWidget* cameras;  // one tab per camera, holding that camera's trees
        SearchLineEdit* search;
        QPushButton* refresh;
        QPushButton* collapse;
        QComboBox* level;
        std::array<QAction*, 4> levels;  // Beginner, Expert, Guru, Developer
        QAction* refreshAction;
        QAction* searchAction;
    };

    FeaturePanel(Widgets widgets, MessageLog& log, ShellServices services, std::shared_ptr<ConfigData> config);
    ~FeaturePanel() override;

    FeatureTreeWidget* createFeatureTreeWidget(ModuleQt* module, bool readOnly, vyxHandle handle);
    // The camera's tab with the trees of its modules; the search and the trees' results wired.
    void addCamera(Marlo::IDevice* device);
    QTabWidget* cameraTab(Marlo::IDevice* device) const;
    // Opens the stream (its buffer count first for a recording camera) and adds its page;
    // 0 also when the stream was open already.
    int openStream(Marlo::IDevice* device, const vyxDataStreamInfo& info, DataStreamQt* stream);
    void removeDeviceFeatureTreeTabs(Marlo::IDevice* device);
    void removeAllFeatureTreeTabs();

    // The tree in front, or null.
    FeatureTreeWidget* currentTree() const;
    // The tree in front built again at the stored level, the search applied again.
    void refreshCurrent();
    // The refresh button.
    void refresh();
    void collapseOrExpand();
    void showExpansion(bool expanded);
    // The tree in front built again at `level`.
    void resetCurrent(int level);

    // A level picked in the combo box or the menu (0 shows the stored one): stored, marked,
    // and the tree in front rebuilt.
    void setUserLevel(int level);
    // The level's menu entry marked and the combo box on it.
    void markUserLevel(int level);

    // Writable features the user's level shows, one per line; the file is replaced whole.
    void saveFeatures(Marlo::IDevice* device, const QString& filePath);
    // The same, after asking for the file.
    void askAndSaveFeatures(Marlo::IDevice* device);

private:
    void connectActions();
    void onTabWidgetIndexChanged(QTabWidget* tab);
    void showUserSetResult(Marlo::IDevice* device, bool save, std::int32_t error);

    Widgets m_widgets;
    MessageLog& m_log;
    ShellServices m_services;
    std::shared_ptr<ConfigData> m_config;
    int m_currentFeatureTab = 0;
};

}  // namespace brindle::shell
