// Data-stream list and central display tabs of the main window.
//
// A stream's list item keeps the displays it feeds (role Qt::UserRole + 1) for the GUI
// thread; the display registry keeps the same lists for the delivering threads. Both are
// changed together, and a display leaves the registry before it is deleted.
#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QListWidget>
#include <QRegularExpression>
#include <QStandardItemModel>

#include <brindle/log/log.h>

#include "display/central/CentralDisplay.h"
#include "display/central/ConfigureCentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/Exceptions.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "plots/EachLineInfoBlockPlot.h"
#include "shell/DisplayRegistry.h"
#include "shell/ICommand.h"
#include "shell/MarloMainWindow.h"
#include "ui_MarloMainWindow.h"

namespace {

// Creates, retitles, moves and closes the display tabs and keeps the stream list's check boxes in
// step with them. Checking a stream without displays creates one; unchecking it requests the
// closing of its tabs. Creating a display opens its stream, wires the display, enters it in the
// list item and then in the registry. Closing goes the other way: closeDataStream takes the
// display out of both and, when it was the stream's last, closes the stream, after which the
// display is deleted. List edits that would start this cycle again are made with the list's
// signals blocked.
constexpr int kDisplaysRole = Qt::UserRole + 1;
// The row of the view-type box that onCentralDisplayActivated enables or disables by the camera's
// InfoBlockMode; it has to follow the order of the box's entries.
constexpr int kInfoBlockRow = 6;

using DisplayList = QList<CentralDisplay*>;

// Reads up to the terminator, so the name must be terminated within its array.
QString nameOf(const vyxDataStreamInfo& info) { return QString::fromUtf8(info.streamName); }

vyxDataStreamInfo infoOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).value<vyxDataStreamInfo>(); }

// An item without the role gives an empty list, so callers need no check first.
DisplayList displaysOf(const QListWidgetItem* item) { return item->data(kDisplaysRole).value<DisplayList>(); }

void setDisplaysOf(QListWidgetItem* item, const DisplayList& displays) {
    // An empty list is stored as an invalid QVariant because updateCentralDisplayTabView
    // recognises an item with displays by isValid(); a stored empty list would count as having
    // some.
    item->setData(kDisplaysRole, displays.isEmpty() ? QVariant() : QVariant::fromValue(displays));
}

// The tab widget a display sits in: its parent is the tab widget's page stack.
CustomTabWidget* tabWidgetOf(CentralDisplay* display) {
    // QTabWidget puts its pages into an inner stacked widget, so the tab widget is two parents up.
    // A null display, or one outside a tab widget, ends in a null result, as qobject_cast passes
    // null through.
    QObject* stack = display != nullptr ? display->parent() : nullptr;
    return qobject_cast<CustomTabWidget*>(stack != nullptr ? stack->parent() : nullptr);
}

QString exceptionText(const std::exception& e) {
    const char* text = e.what();
    return text != nullptr ? QString::fromLocal8Bit(text) : QStringLiteral("(null)");
}

// The device id that follows "ID #" in a stream item's text (the whole number).
bool deviceIdOfItemText(const QString& text, std::uint64_t& id) {
    static const QRegularExpression pattern(QStringLiteral("ID #(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return false;
    bool ok = false;
    // "ID #42" gives 42. A number too large for 64 bits clears ok, and the text then counts as
    // having no id.
    id = match.captured(1).toULongLong(&ok);
    return ok;
}

}  // namespace

CentralDisplay* MarloMainWindow::activeCentralDisplay() const { return m_activeCentralDisplay.data(); }

void MarloMainWindow::connectCentralDisplays() {
    // Made before the connections, since handlers such as closeCentralDisplayTab use the registry
    // without a null check.
    m_displayRegistry = std::make_shared<brindle::shell::DisplayRegistry>();
    connect(m_centralSplitter, &CustomSplitter::newCustomTabWidgetCreated, this,
            &MarloMainWindow::onNewCustomTabWidgetCreated);
    // itemChanged comes for changes of an item's data as well as of its check box, so storing a
    // display list in an item also ends up in this handler unless the list's signals are blocked.
    connect(m_ui->streamsListWidget, &QListWidget::itemChanged, this, &MarloMainWindow::updateCentralDisplayTabView);
    connect(m_ui->actionLoad_Image, &QAction::triggered, this, &MarloMainWindow::load_display_local_image);
    connect(m_ui->actionSaveImage, &QAction::triggered, this, &MarloMainWindow::saveCurrentImage);
    connect(m_ui->actionSync, &QAction::triggered, this, &MarloMainWindow::onFrameSynchronizationToggled);
}

// ---- creating displays ----

CentralDisplay* MarloMainWindow::createCentralDisplayWidget(Marlo::IDevice* device, CustomTabWidget* centralTabWidget,
                                                            vyxDataStreamInfo dsInfo, ViewType viewType) {
    return createCentralDisplayWidget(device, centralTabWidget, dsInfo, viewType, QString());
}

CentralDisplay* MarloMainWindow::createCentralDisplayWidget(Marlo::IDevice* device, CustomTabWidget* centralTabWidget,
                                                            vyxDataStreamInfo dsInfo, ViewType viewType,
                                                            QString channelType) {
    constexpr const char* tag = "MarloMainWindow::createCentralDisplayWidget";
    if (device == nullptr) {
        BLOG_ERROR_TAG(tag) << "Empty device!";
        return nullptr;
    }
    DataStreamQt* stream = device->getDataStream(dsInfo.streamIndex);
    if (stream == nullptr) {
        BLOG_ERROR_TAG(tag) << "Empty data stream!";
        return nullptr;
    }
    try {
        // A non-zero result ends the call before a display exists, so there is no tab or list
        // entry to undo.
        if (openDataStreamFeatureTab(device, dsInfo, stream) != 0) {
            BLOG_ERROR_TAG(tag) << "Could not get opened data stream!";
            return nullptr;
        }
        const QString serial = QString::fromUtf8(device->getDeviceInfo().serialNumber);
        if (centralTabWidget == nullptr) return nullptr;
        // The window is the parent only until addTab moves the display into the tab widget's page
        // stack, the place tabWidgetOf relies on.
        auto* display = new CentralDisplay(m_config, getAllDataStreamNames(device), nameOf(dsInfo), viewType, this,
                                           channelType, serial);
        display->setCameraHandle(device->VYX::Camera::nativeHandle());
        const int index = centralTabWidget->addTab(
            display, QStringLiteral("SN:") + serial + QStringLiteral("-") + CentralDisplay::viewTypeToName(viewType));
        // The display keeps its own tab number; updateTabIndexesOnClosing lowers it when a tab
        // before it closes.
        display->setTabIndex(index);
        // The view just asked for is the one the user wants to see.
        centralTabWidget->setCurrentIndex(index);

        connect(display, &CentralDisplay::dataStreamChanged, this,
                [this, display, device](QString newName) { onCentralDisplaySourceChanged(display, newName); });
        // The tab's title contains the view type and has to follow it. The stream's last frame is
        // shown again so that the new view need not wait for the next one.
        connect(display, &CentralDisplay::viewTypeChanged, this, [this, display](QString) {
            retitleCentralDisplayTab(display);
            showLastFrameOfStream(display);
        });
        connect(display, &CentralDisplay::displayed, this, [this, display] { showLastFrameOfStream(display); });
        connect(display, &CentralDisplay::subViewTypeChanged, this, [this, display](int) {
            auto* viewTypes = display->findChild<QComboBox*>(QStringLiteral("cb_viewType"));
            // While the view-type box is disabled or missing, a change of sub-view does not bring
            // the last frame back.
            if (viewTypes != nullptr && viewTypes->isEnabled()) showLastFrameOfStream(display);
        });
        connect(display, &CentralDisplay::activated, this, [this, display] { onCentralDisplayActivated(display); });
        // The display is the context: the connection ends with it.
        connect(
            this, &MarloMainWindow::acquisitionStateChanged, display,
            [display](bool snap) { emit display->acquisitionStarted(snap); }, Qt::DirectConnection);
        // A display deleted some other way than by its tab's closing leaves the registry too.
        const std::weak_ptr<brindle::shell::DisplayRegistry> registry = m_displayRegistry;
        connect(
            display, &QObject::destroyed, this,
            [registry, display] {
                // destroyed is emitted from QObject's destructor, when the CentralDisplay part is
                // already gone, so the pointer may serve as a key and no more. The weak pointer
                // keeps this connection from prolonging the registry's life.
                if (const auto alive = registry.lock()) alive->remove(display);
            },
            Qt::DirectConnection);

        makeCentralDisplayConnections(display, stream, device);

        if (QListWidgetItem* item = findStreamItemById(dsInfo)) {
            // Without the block, storing the list in an unchecked item would emit itemChanged, and
            // updateCentralDisplayTabView would see displays on an unchecked stream and close the
            // tab just made.
            const QSignalBlocker block(m_ui->streamsListWidget);
            DisplayList displays = displaysOf(item);
            displays.append(display);
            setDisplaysOf(item, displays);
            if (item->checkState() != Qt::Checked) item->setCheckState(Qt::Checked);
        }
        // Comes after the tab, the connections and the list item, because the delivering threads
        // can find the display from here on.
        m_displayRegistry->add(nameOf(dsInfo), display);

        onDisplayCreatedForAdjust();
        m_activeCentralDisplay = display;
        // Looked up before it is created, because createDeviceCommand replaces a stored command,
        // and the displays added to that one would be lost with it. Displays of one camera thus
        // share one command.
        Marlo::ICommand* command = getDeviceCommand(device, 1);
        if (command == nullptr) command = createDeviceCommand(device, 1);
        if (command == nullptr)
            BLOG_ERROR_TAG(tag) << "The device command could not be created!";
        else
            command->addDisplay(display);
        emit centralTabWidget->numTabChanged();
        return display;
    } catch (const VYX::GenericException& e) {
        // Exceptions of other types pass on to the caller.
        qCritical().noquote() << QStringLiteral("Failed to create a Central Display Widget for Datastream - ") +
                                     nameOf(dsInfo) + QStringLiteral("Error : ") + exceptionText(e);
        return nullptr;
    }
}

void MarloMainWindow::createDefaultCentralDisplay(Marlo::IDevice* device) {
    constexpr const char* tag = "MarloMainWindow::createDefaultCentralDisplay";
    if (device == nullptr) {
        BLOG_ERROR_TAG(tag) << "The default center display widget cannot be created!";
        return;
    }
    const std::vector<vyxDataStreamInfo> records = device->getDataStreamInfo();
    // A camera without streams is no error, so nothing is logged.
    if (records.empty()) return;
    const QList<CustomTabWidget*> tabWidgets = m_centralSplitter->getTabWidgets();
    // The first tab widget takes the default display; one is added when the splitter has none.
    CustomTabWidget* target = tabWidgets.isEmpty() ? m_centralSplitter->addCustomTabWidget() : tabWidgets.first();
    if (createCentralDisplayWidget(device, target, records.front(), brindle::display::central::kAllChannel) == nullptr) {
        BLOG_ERROR_TAG(tag) << "The default center display widget cannot be created!";
        return;
    }
    // Reached once a display has been made; closeAllCentralTabWidgets switches the placeholder off
    // again.
    m_centralSplitter->setAddTabPlaceholderEnabled(true);
}

void MarloMainWindow::addNewCentralDisplayTab() {
    guarded("MarloMainWindow::addNewCentralDisplayTab", [this] {
        constexpr const char* tag = "MarloMainWindow::addNewCentralDisplayTab";
        // sender() gives the tab widget that emitted tabAddRequested and is read before the
        // dialog's event loop runs. A call that did not come from such a signal gives null, and
        // createCentralDisplayWidget then creates nothing.
        auto* tabWidget = qobject_cast<CustomTabWidget*>(sender());
        QStringList channels;
        Marlo::IDevice* selected = m_devices.getSelectedDevice();
        char text[256] = {};
        // One byte is held back: the buffer starts zeroed, so with at most 255 bytes written the
        // last one stays as terminator.
        std::uint64_t size = sizeof(text) - 1;
        const vyxHandle handle = selected != nullptr ? selected->VYX::Camera::nativeHandle() : 0;
        if (VYX::vyx().getFeatureString(handle, "PixelFormat", text, &size, VYX::VYX_DEVICE_MODULE) != 0) {
            // The dialog still opens after this, with an empty channel list.
            BLOG_ERROR_TAG(tag) << "Can not get pixel format from device!";
        } else {
            const QString format = QString::fromUtf8(text);
            if (const auto names = brindle::display::central::channelNamesFromPixelFormat(format)) {
                channels = *names;
            } else {
                BLOG_ERROR_TAG(tag) << "Can not parse pixel format: " << format.toStdString();
            }
        }
        QMap<QString, QStringList> sources;
        for (const auto& [id, device] : m_devices.devices()) {
            const QStringList names = getAllDataStreamNames(device.get());
            // A camera without streams has nothing to show and is not offered as a source.
            if (!names.isEmpty()) sources.insert(QString::fromUtf8(device->getDeviceInfo().deviceID), names);
        }
        ConfigureCentralDisplay dialog(sources, channels);
        // setParent with the parent alone would reset the window flags and turn the dialog into a
        // child drawn inside the window; handing its flags back keeps it a window of its own.
        dialog.setParent(this, dialog.windowFlags());
        if (dialog.exec() != QDialog::Accepted) return;
        const QString source = dialog.getSource();
        const ViewType viewType = CentralDisplay::viewTypeFromName(dialog.getViewType());
        const QString channel = dialog.getSelectedChannel();
        bool found = false;
        // Looked up by name after the dialog has ended: the camera may have closed while it was
        // open, and then `found` is false.
        const vyxDataStreamInfo info = findStreamInfoByName(source, found);
        if (!found) {
            BLOG_ERROR_TAG(tag) << "Error in creating a new display widget as data stream information is not found.";
            return;
        }
        if (createCentralDisplayWidget(findDeviceOfStream(source), tabWidget, info, viewType, channel) == nullptr) {
            qCritical().noquote() << QStringLiteral("Error in creating a new display widget with configured parameters.");
        } else {
            m_centralSplitter->removeAddTabPlaceholder();
        }
    });
}

// ---- wiring ----

void MarloMainWindow::makeCentralDisplayConnections(CentralDisplay* centralDisplay, DataStreamQt* dataStream,
                                                    Marlo::IDevice* device) {
    if (device == nullptr || centralDisplay == nullptr) return;
    connect(device, &Marlo::IDevice::onGrabStart, centralDisplay, &CentralDisplay::onGrabbingStart);
    connect(device, &Marlo::IDevice::onGrabStop, centralDisplay, &CentralDisplay::onGrabbingStop);
    createDatastreamListener(dataStream);
    updateCentralDisplayFrameCounter(device, centralDisplay);
    // The display is the context of both: they end with it.
    connect(m_ui->actionStart_grabbing, &QAction::triggered, centralDisplay, [this, device, centralDisplay] {
        // An interface id containing this text starts the counter at 0; for the others
        // updateCentralDisplayFrameCounter sets it. A snap, below, starts at 0 for either kind.
        if (QString::fromUtf8(device->getDeviceInfo().interfaceID).contains(QStringLiteral("Basler")))
            centralDisplay->updateFrameCounter(0);
        else
            updateCentralDisplayFrameCounter(device, centralDisplay);
    });
    connect(m_ui->actionSnap, &QAction::triggered, centralDisplay, [centralDisplay] {
        centralDisplay->updateFrameCounter(0);
    });
    if (dataStream != nullptr) {
        // Queued, so the statistics reach the display through the event loop of its own thread
        // rather than inside the emitting call.
        connect(dataStream, &DataStreamQt::newAcquisitionStatistics, centralDisplay,
                &CentralDisplay::onNewAcquisitionStats, Qt::QueuedConnection);
    }
    // Direct, because the emitters rely on the work being done when emit returns:
    // closeCentralDisplayTab deletes the display soon after, and onCentralDisplaySourceChanged
    // replaces the stream name that onCentralDisplayStreamEnd looks up.
    connect(
        centralDisplay, &CentralDisplay::closeDataStream, this,
        [this, device, centralDisplay] { onCentralDisplayStreamEnd(centralDisplay, device); }, Qt::DirectConnection);
}

void MarloMainWindow::onNewCustomTabWidgetCreated(int index) {
    const QList<CustomTabWidget*> tabWidgets = m_centralSplitter->getTabWidgets();
    // The index is the new widget's place in the splitter's list; one outside the list connects
    // nothing.
    if (index < 0 || index >= tabWidgets.size()) return;
    CustomTabWidget* tabWidget = tabWidgets.at(index);
    connect(tabWidget, &CustomTabWidget::tabAddRequested, this, &MarloMainWindow::addNewCentralDisplayTab);
    connect(tabWidget, &QTabWidget::tabCloseRequested, this, &MarloMainWindow::closeCentralDisplayTab);
    connect(tabWidget, &QTabWidget::currentChanged, this, [this, tabWidget](int i) {
        // When the last tab goes, currentChanged brings -1, widget(-1) is null and no display is
        // active.
        m_activeCentralDisplay = qobject_cast<CentralDisplay*>(tabWidget->widget(i));
        if (m_activeCentralDisplay) {
            // Keeps the device table's selection on the camera whose picture is in front, since
            // code such as addNewCentralDisplayTab works on the selected camera.
            if (Marlo::IDevice* device = findDeviceOfStream(m_activeCentralDisplay->getDataStreamName()))
                m_devices.selectDeviceByHandle(device->VYX::Camera::nativeHandle());
        }
        emit activeCentralDisplayChanged(i);
    });
    connect(tabWidget, &CustomTabWidget::visibilityChanged, this, [this](bool visible) {
        // The action here mirrors the visibility; with its signals blocked the change does not
        // come back as a request.
        const QSignalBlocker block(m_ui->actionImage_View);
        m_ui->actionImage_View->setChecked(visible);
    });
}

// ---- display events ----

void MarloMainWindow::retitleCentralDisplayTab(CentralDisplay* display) {
    CustomTabWidget* tabWidget = tabWidgetOf(display);
    if (tabWidget == nullptr) return;
    const int index = tabWidget->indexOf(display);
    // indexOf gives -1 for a display that is no page of this widget, and the titles then stay as
    // they are.
    if (index < 0) return;
    tabWidget->setTabText(index, QStringLiteral("SN:") + display->getSerialNumber() + QStringLiteral(" - ") +
                                     display->getViewTypeName());
}

void MarloMainWindow::onCentralDisplaySourceChanged(CentralDisplay* display, const QString& newName) {
    guarded("MarloMainWindow::createCentralDisplayWidget", [&] {
        // The order matters, as the display carries its old stream's name until the end. Moving
        // from A to B, this step takes the display off A's list and puts it on B's;
        // closeDataStream then finds A by the old name and closes A if no other display is left.
        // Renaming first would make it take the display off B instead.
        moveCentralDisplayToStream(newName, display);
        emit display->closeDataStream();
        bool found = false;
        const vyxDataStreamInfo info = findStreamInfoByName(newName, found);
        if (found) {
            Marlo::IDevice* device = findDeviceOfStream(newName);
            DataStreamQt* stream = device != nullptr ? device->getDataStream(info.streamIndex) : nullptr;
            if (openDataStreamFeatureTab(device, info, stream) != 0) {
                BLOG_ERROR_TAG("MarloMainWindow::createCentralDisplayWidget::<lambda_1>::operator ()")
                    << "Failed to create a Central Display Widget for the new data stream - " << newName.toStdString();
                return;
            }
            if (stream != nullptr) {
                // A stream gets its listener from the synchroniser while synchronisation is on,
                // and the ordinary one otherwise.
                if (m_ui->actionSync->isChecked()) {
                    if (m_streamSynchronizer) m_streamSynchronizer->createSyncedDataStreamListener(stream);
                } else {
                    createDatastreamListener(stream);
                }
            }
        }
        // From here on lookups by the display's stream name lead to the new stream.
        display->setDataStreamName(newName);
        retitleCentralDisplayTab(display);
    });
}

void MarloMainWindow::onCentralDisplayActivated(CentralDisplay* display) {
    Marlo::IDevice* device = m_devices.getSelectedDevice();
    const vyxHandle handle = device != nullptr ? device->VYX::Camera::nativeHandle() : 0;
    std::uint32_t access = 0;
    // The burst count goes into the shared configuration when the camera reports an access value
    // above 1; otherwise the stored count stays. A count that then cannot be read is stored as 0.
    if (VYX::vyx().getFeatureAccessMode(handle, "AcquisitionBurstFrameCount", &access, VYX::VYX_DEVICE_MODULE) == 0 &&
        access > 1) {
        std::int64_t count = 0;
        if (VYX::vyx().getFeatureInt(handle, "AcquisitionBurstFrameCount", &count, VYX::VYX_DEVICE_MODULE) != 0) count = 0;
        m_config->setAcquisitionBurstFrameCount(static_cast<std::uint64_t>(count));
    }
    auto parameter = std::make_unique<vyxFeatureParameter>();
    if (auto* viewTypes = display->findChild<QComboBox*>(QStringLiteral("cb_viewType"))) {
        if (auto* model = qobject_cast<QStandardItemModel*>(viewTypes->model())) {
            if (QStandardItem* row = model->item(kInfoBlockRow)) {
                // A failed query counts as no line-wise info block, so the entry is disabled. The
                // flag arithmetic below leaves the row's other flags alone.
                const bool eachLine =
                    VYX::vyx().getFeatureEnum(handle, "InfoBlockMode", parameter.get(), VYX::VYX_DEVICE_MODULE) == 0 &&
                    QString::fromUtf8(parameter->stringValue).contains(QStringLiteral("Eachline"));
                row->setFlags(eachLine ? row->flags() | Qt::ItemIsEnabled : row->flags() & ~Qt::ItemIsEnabled);
            }
        }
    }
    *parameter = vyxFeatureParameter{};
    // The structure was cleared above so that no text left from the InfoBlockMode query is taken
    // for a pixel format.
    if (VYX::vyx().getFeatureEnum(handle, "PixelFormat", parameter.get(), VYX::VYX_DEVICE_MODULE) == 0) {
        const std::shared_ptr<CentralViewer> viewer = display->getCentralViewer();
        // Other viewer types have no such field and are skipped. The comparison ignores letter
        // case, so a format such as Mono8 hides the field.
        if (auto* plot = qobject_cast<EachLineInfoBlockPlot*>(viewer.get())) {
            plot->setLineCountFieldHidden(
                QString::fromUtf8(parameter->stringValue).contains(QStringLiteral("mono"), Qt::CaseInsensitive));
        }
    }
}

// The display's closeDataStream: the display leaves its stream's list; the stream's last
// display closes the stream and drops its listener.
void MarloMainWindow::onCentralDisplayStreamEnd(CentralDisplay* display, Marlo::IDevice* device) {
    bool found = false;
    const vyxDataStreamInfo info = findStreamInfoByName(display->getDataStreamName(), found);
    // A stream name that no list item carries ends the work here.
    if (!found) return;
    removeCentralDisplayFromStreamItem(info, true, display);
    QListWidgetItem* item = findStreamItemById(info);
    // Another display on the stream keeps it open: with two displays, the first close stops here
    // and the second goes on to close the stream.
    if (item == nullptr || !displaysOf(item).isEmpty()) return;
    // This emits itemChanged, but updateCentralDisplayTabView finds the item unchecked and without
    // displays and does nothing, because removeCentralDisplayFromStreamItem has stored an invalid
    // value.
    item->setCheckState(Qt::Unchecked);
    try {
        DataStreamQt* stream = device != nullptr ? device->getDataStream(info.streamIndex) : nullptr;
        if (stream == nullptr || !stream->isOpen()) return;
        stream->close();
        // With a null receiver these drop the signal's connections to all receivers, not just to
        // this display, so a reopened stream needs them made anew.
        disconnect(stream, &ModuleQt::onClosing, nullptr, nullptr);
        disconnect(stream, &DataStreamQt::newAcquisitionStatistics, nullptr, nullptr);
        if (m_streamSynchronizer) m_streamSynchronizer->removeAllSyncedDataStreamListeners();
        const auto listener = m_streamListeners.find(stream->module());
        if (listener != m_streamListeners.end()) {
            // Ended before the erase, so that a delivery under way on another thread finishes
            // before the map lets the listener go.
            listener->second->unregisterListener();
            m_streamListeners.erase(listener);
        }
    } catch (const VYX::GenericException& e) {
        qCritical().noquote() << QStringLiteral("Failed to close data stream! Error: ") + exceptionText(e);
    }
}

// ---- check boxes and tabs ----

void MarloMainWindow::updateCentralDisplayTabView(QListWidgetItem* item) {
    if (item == nullptr || !item->data(Qt::UserRole).isValid()) return;
    const vyxDataStreamInfo info = infoOf(item);
    const bool hasDisplays = item->data(kDisplaysRole).isValid();
    constexpr const char* tag = "MarloMainWindow::updateCentralDisplayTabView";
    // Acts where check mark and displays disagree. A checked stream with displays, or an unchecked
    // one without, needs nothing, which also ends the echo of check marks set by the code itself.
    if (item->checkState() == Qt::Checked && !hasDisplays) {
        const QList<CustomTabWidget*> tabWidgets = m_centralSplitter->getTabWidgets();
        if (tabWidgets.isEmpty()) {
            BLOG_ERROR_TAG(tag)
                << "It's not possible to create central display widget if there is no central tab widget!";
            return;
        }
        try {
            std::uint64_t id = 0;
            // The camera is found by the id in the item's text. If the text has none or the camera
            // has gone, the null device makes createCentralDisplayWidget log an error and return
            // null.
            Marlo::IDevice* device = deviceIdOfItemText(item->text(), id) ? m_devices.getDevice(id) : nullptr;
            if (createCentralDisplayWidget(device, tabWidgets.first(), info, brindle::display::central::kAllChannel) ==
                nullptr)
                BLOG_ERROR_TAG(tag) << "Failed to create central display widget!";
        } catch (const VYX::GenericException& e) {
            BLOG_ERROR_TAG(tag) << "Failed to create data stream and its corresponding central display widget! Error: "
                                << exceptionText(e).toStdString();
        }
    } else if (item->checkState() != Qt::Checked && hasDisplays) {
        // Each close changes the item's list: walk a copy.
        const DisplayList displays = displaysOf(item);
        for (CentralDisplay* display : displays) {
            // Closing goes through the tab widget's own signal because closeCentralDisplayTab
            // takes the widget from sender(). The index is asked for each time, as an earlier
            // close shifts it: displays at 0 and 1, closed in that order, are both closed at 0.
            if (CustomTabWidget* tabWidget = tabWidgetOf(display)) emit tabWidget->tabCloseRequested(tabWidget->indexOf(display));
        }
    }
}

void MarloMainWindow::closeCentralDisplayTab(int index) {
    if (index < 0) return;
    auto* tabWidget = qobject_cast<CustomTabWidget*>(sender());
    if (tabWidget == nullptr) return;
    QWidget* widget = tabWidget->widget(index);
    if (widget == nullptr) return;
    auto* display = qobject_cast<CentralDisplay*>(widget);
    // A page that is not a display has no stream or registry entry to clear, so it is deleted
    // directly.
    if (display == nullptr) {
        widget->close();
        delete widget;
        return;
    }
    // Done while the display is whole and still in its tab, since the handler reads its stream
    // name. It is guarded so that an exception here does not prevent the removal below.
    guarded("MarloMainWindow::closeCentralDisplayTab", [&] { emit display->closeDataStream(); });
    // A further closeDataStream from this display now reaches nobody, so the stream's end cannot
    // run a second time for it.
    disconnect(display, &CentralDisplay::closeDataStream, nullptr, nullptr);
    // No delivery may reach the display from here on.
    m_displayRegistry->remove(display);
    brindle::shell::deleteDisplay(display);
    // Follows the deletion, because the renumbering counts on the closed tab having left the
    // widget.
    updateTabIndexesOnClosing(tabWidget, index);
    // Null when no tab is left or the first page is not a display.
    m_activeCentralDisplay = qobject_cast<CentralDisplay*>(tabWidget->widget(0));
    onDisplayTabClosedForAdjust();
    // Sent last, so that nothing here uses the tab widget after the receivers have run.
    if (tabWidget->count() == 0) emit tabWidget->allTabsRemoved();
}

void MarloMainWindow::updateTabIndexesOnClosing(CustomTabWidget* centralTabWidget, int index) {
    if (centralTabWidget == nullptr) return;
    // The closed tab is gone, so its successor now stands at `index`. With tabs 0, 1 and 2 and tab
    // 1 closed, the former tab 2 is at position 1 and its stored number goes from 2 to 1; tab 0 is
    // not touched.
    for (int i = std::max(index, 0); i < centralTabWidget->count(); ++i) {
        if (auto* display = qobject_cast<CentralDisplay*>(centralTabWidget->widget(i)))
            display->setTabIndex(display->getTabIndex() - 1);
    }
}

void MarloMainWindow::closeAllCentralTabWidgets() {
    // Switched off before the first tab goes; createDefaultCentralDisplay switches it on again.
    m_centralSplitter->setAddTabPlaceholderEnabled(false);
    for (CustomTabWidget* tabWidget : m_centralSplitter->getTabWidgets()) {
        const int tabs = tabWidget->count();
        // A close moves the remaining tabs down, so position 0 is closed repeatedly. The count
        // taken beforehand bounds the loop even if a tab should not go.
        for (int i = 0; i < tabs && tabWidget->widget(0) != nullptr; ++i) emit tabWidget->tabCloseRequested(0);
    }
    m_centralSplitter->removeAllButFirstTabWidget();
}

void MarloMainWindow::closeCentralDisplaysOf(Marlo::IDevice* device) {
    QStringList kept;
    for (const auto& [id, other] : m_devices.devices()) {
        if (other.get() == device) continue;
        for (DataStreamQt* stream : other->getDataStreams())
            if (stream != nullptr) kept << stream->typeName();
    }
    // No other open camera has a stream to show, so all tabs can go.
    if (kept.isEmpty()) {
        closeAllCentralTabWidgets();
        return;
    }
    // A display of a camera still open keeps showing (and its stream keeps grabbing).
    for (CustomTabWidget* tabWidget : m_centralSplitter->getTabWidgets()) {
        // Walks from the last tab down, so that a close does not shift the tabs still to be looked
        // at.
        for (int i = tabWidget->count() - 1; i >= 0; --i) {
            auto* display = qobject_cast<CentralDisplay*>(tabWidget->widget(i));
            // Displays are matched by stream name; pages that are not displays are closed as well.
            if (display != nullptr && kept.contains(display->getDataStreamName())) continue;
            emit tabWidget->tabCloseRequested(i);
        }
    }
}

void MarloMainWindow::resetAllCentralViewerWidgets() {
    try {
        for (CustomTabWidget* tabWidget : m_centralSplitter->getTabWidgets()) {
            for (int i = 0; i < tabWidget->count(); ++i) {
                // The reset runs through the registry's locked(), because the delivering threads
                // reach the same display through the registry.
                if (auto* display = qobject_cast<CentralDisplay*>(tabWidget->widget(i)))
                    m_displayRegistry->locked([display] { display->resetViewer(); });
            }
        }
    } catch (const VYX::GenericException& e) {
        qCritical().noquote() << QStringLiteral("Failed to reset central viewer! Error: ") + exceptionText(e);
    }
}

// ---- list bookkeeping and lookups ----

void MarloMainWindow::moveCentralDisplayToStream(const QString& newName, CentralDisplay* display) {
    QListWidget* list = m_ui->streamsListWidget;
    // The two items change in steps; with signals on, an intermediate state could make
    // updateCentralDisplayTabView open or close tabs.
    const QSignalBlocker block(list);
    // Finds the old item by the name the display still carries, so this method must run before
    // setDataStreamName.
    if (QListWidgetItem* old = findStreamItemByName(display->getDataStreamName())) {
        DisplayList displays = displaysOf(old);
        displays.removeAll(display);
        // The old item keeps its list, even an empty one, and its check state.
        old->setData(kDisplaysRole, QVariant::fromValue(displays));
    }
    if (QListWidgetItem* target = findStreamItemByName(newName)) {
        DisplayList displays = displaysOf(target);
        displays.append(display);
        setDisplaysOf(target, displays);
        target->setCheckState(Qt::Checked);
    }
    // Also done when no list item has the new name, so the registry does not depend on the item
    // being found.
    m_displayRegistry->move(display, newName);
}

void MarloMainWindow::removeCentralDisplayFromStreamItem(const vyxDataStreamInfo& info, bool blockSignals,
                                                         CentralDisplay* display) {
    QListWidget* list = m_ui->streamsListWidget;
    // blockSignals returns the earlier state, which is put back at the end. When the caller has
    // already blocked the list, it therefore stays blocked afterwards.
    const bool wasBlocked = blockSignals ? list->blockSignals(true) : list->signalsBlocked();
    if (QListWidgetItem* item = findStreamItemById(info)) {
        DisplayList displays = displaysOf(item);
        displays.removeAll(display);
        setDisplaysOf(item, displays);
    }
    // Done even when no list item was found, so the registry does not keep the display under this
    // stream.
    m_displayRegistry->removeFrom(nameOf(info), display);
    if (blockSignals) list->blockSignals(wasBlocked);
}

bool MarloMainWindow::isAllDataStreamWidgetClosed(vyxDataStreamInfo info) {
    QListWidgetItem* item = findStreamItemById(info);
    // A stream that is not in the list counts as closed.
    return item == nullptr || displaysOf(item).isEmpty();
}

QStringList MarloMainWindow::getAllDataStreamNames(Marlo::IDevice* device) {
    QStringList names;
    if (device == nullptr) return names;
    for (DataStreamQt* stream : device->getDataStreams()) {
        // These names are compared with the list's stream names, so the two must agree for
        // findDeviceOfStream to find the camera.
        if (stream != nullptr) names << stream->typeName();
    }
    return names;
}

QStringList MarloMainWindow::getAllDataStreamNamesForAdjust(CameraQt* camera) { return getAllDataStreamNames(camera); }

QListWidgetItem* MarloMainWindow::findStreamItemById(const vyxDataStreamInfo& info) {
    QListWidget* list = m_ui->streamsListWidget;
    // Ids are compared up to the terminator or the array's end, whichever comes first, so an id
    // that fills its array still matches.
    const QByteArray id(info.streamId, static_cast<int>(qstrnlen(info.streamId, sizeof(info.streamId))));
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        // Without this check infoOf would give a default record for an item that holds no stream,
        // and an empty id could match it.
        if (!item->data(Qt::UserRole).isValid()) continue;
        const vyxDataStreamInfo stored = infoOf(item);
        if (QByteArray(stored.streamId, static_cast<int>(qstrnlen(stored.streamId, sizeof(stored.streamId)))) == id)
            return item;
    }
    return nullptr;
}

QListWidgetItem* MarloMainWindow::findStreamItemByName(const QString& name) {
    QListWidget* list = m_ui->streamsListWidget;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->data(Qt::UserRole).isValid() && nameOf(infoOf(item)) == name) return item;
    }
    return nullptr;
}

vyxDataStreamInfo MarloMainWindow::findStreamInfoByName(const QString& name, bool& found) {
    QListWidgetItem* item = findStreamItemByName(name);
    found = item != nullptr;
    // The blank record returned without a match cannot be told from a real one by its fields, so
    // callers must look at `found`.
    return found ? infoOf(item) : vyxDataStreamInfo{};
}

Marlo::IDevice* MarloMainWindow::findDeviceOfStream(const QString& name) {
    for (const auto& [id, device] : m_devices.devices()) {
        // The first camera with a stream of this name is taken, so names have to differ between
        // cameras. The table keeps ownership of the returned device.
        if (getAllDataStreamNames(device.get()).contains(name)) return device.get();
    }
    return nullptr;
}

std::vector<DataStreamQt*> MarloMainWindow::getAllDataStreams() {
    std::vector<DataStreamQt*> streams;
    for (const auto& [id, device] : m_devices.devices()) {
        for (DataStreamQt* stream : device->getDataStreams()) {
            // The vector owns nothing; its pointers are good for as long as the cameras keep their
            // streams.
            if (stream != nullptr) streams.push_back(stream);
        }
    }
    return streams;
}

// ---- the adjustment dialog (tool launchers) ----

void MarloMainWindow::onDisplayCreatedForAdjust() {
    // A new display renews an adjustment dialog that is already there, but must not bring one up
    // by itself.
    if (m_justageWindow) createJustage(0);
}

void MarloMainWindow::onDisplayTabClosedForAdjust() {
    // Here the dialog stays and just leaves its live view.
    if (m_justageWindow) m_justageWindow->closeLive();
}
