// Frames of the data streams to the central displays, the last frame of each stream,
// frame synchronisation, still images and saving.
#include "model/Module.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/DataStreamSynchronizer.h"
#include "shell/DisplayRegistry.h"
#include "shell/MarloMainWindow.h"

void MarloMainWindow::createDatastreamListener(DataStreamQt*) {}
void MarloMainWindow::registerAllListeners() {}
void MarloMainWindow::UnregisterAllListeners() {}
void MarloMainWindow::setFrameSynchronization(bool enable) { m_frameSynchronization = enable; }
void MarloMainWindow::storeLastFrame(const QString&, const BaseImageContainerPtr&) {}
void MarloMainWindow::showLastFrameOfStream(CentralDisplay*) {}
void MarloMainWindow::updateCentralDisplayFrameCounter(Marlo::IDevice*, CentralDisplay*) {}
void MarloMainWindow::setupStaticImageDisplay(BaseImageContainerPtr) {}
void MarloMainWindow::setAdjustFrameReceiver(std::function<void(const BaseImageContainerPtr&)> receiver) {
    m_displayRegistry->setAdjustReceiver(std::move(receiver));
}
void MarloMainWindow::load_display_local_image() {}
void MarloMainWindow::saveCurrentImage() {}
void MarloMainWindow::onFrameSynchronizationToggled(bool) {}
void MarloMainWindow::deliverSyncedFrames(bool) {}
void MarloMainWindow::stopImageDelivery() {}
