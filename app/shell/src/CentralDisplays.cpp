// Data-stream list and central display tabs of the main window.
#include <QListWidget>

#include "display/central/CentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/qt/CameraQt.h"
#include "model/qt/DataStreamQt.h"
#include "shell/DisplayRegistry.h"
#include "shell/MarloMainWindow.h"
#include "ui_MarloMainWindow.h"

CentralDisplay* MarloMainWindow::activeCentralDisplay() const { return m_activeCentralDisplay.data(); }

CentralDisplay* MarloMainWindow::createCentralDisplayWidget(Marlo::IDevice*, CustomTabWidget*, vyxDataStreamInfo,
                                                            ViewType, QString) {
    return nullptr;
}
CentralDisplay* MarloMainWindow::createCentralDisplayWidget(Marlo::IDevice* device, CustomTabWidget* tabs,
                                                            vyxDataStreamInfo info, ViewType viewType) {
    return createCentralDisplayWidget(device, tabs, info, viewType, QString());
}
void MarloMainWindow::createDefaultCentralDisplay(Marlo::IDevice*) {}
void MarloMainWindow::updateTabIndexesOnClosing(CustomTabWidget*, int) {}
void MarloMainWindow::closeAllCentralTabWidgets() {}
bool MarloMainWindow::isAllDataStreamWidgetClosed(vyxDataStreamInfo) { return true; }
QStringList MarloMainWindow::getAllDataStreamNames(Marlo::IDevice*) { return {}; }
QStringList MarloMainWindow::getAllDataStreamNamesForAdjust(CameraQt* camera) { return getAllDataStreamNames(camera); }
void MarloMainWindow::makeCentralDisplayConnections(CentralDisplay*, DataStreamQt*, Marlo::IDevice*) {}
void MarloMainWindow::resetAllCentralViewerWidgets() {}
QListWidgetItem* MarloMainWindow::findStreamItemById(const vyxDataStreamInfo&) { return nullptr; }
QListWidgetItem* MarloMainWindow::findStreamItemByName(const QString&) { return nullptr; }
vyxDataStreamInfo MarloMainWindow::findStreamInfoByName(const QString&, bool& found) {
    found = false;
    return {};
}
Marlo::IDevice* MarloMainWindow::findDeviceOfStream(const QString&) { return nullptr; }
std::vector<DataStreamQt*> MarloMainWindow::getAllDataStreams() { return {}; }
void MarloMainWindow::moveCentralDisplayToStream(const QString&, CentralDisplay*) {}
void MarloMainWindow::removeCentralDisplayFromStreamItem(const vyxDataStreamInfo&, bool, CentralDisplay*) {}
void MarloMainWindow::addNewCentralDisplayTab() {}
void MarloMainWindow::updateCentralDisplayTabView(QListWidgetItem*) {}
void MarloMainWindow::closeCentralDisplayTab(int) {}
void MarloMainWindow::onNewCustomTabWidgetCreated(int) {}
void MarloMainWindow::connectCentralDisplays() { m_displayRegistry = std::make_shared<brindle::shell::DisplayRegistry>(); }
void MarloMainWindow::onCentralDisplayActivated(CentralDisplay*) {}
void MarloMainWindow::onCentralDisplaySourceChanged(CentralDisplay*, const QString&) {}
void MarloMainWindow::onCentralDisplayStreamEnd(CentralDisplay*, Marlo::IDevice*) {}
void MarloMainWindow::retitleCentralDisplayTab(CentralDisplay*) {}
void MarloMainWindow::onDisplayCreatedForAdjust() {}
void MarloMainWindow::onDisplayTabClosedForAdjust() {}
