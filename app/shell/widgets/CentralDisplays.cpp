/*
 * Keeps the tabs of the splitter, the display list on each stream item and the delivery's registry
 * in step, so that all agree on which display shows which stream. Ticking an item or asking for a
 * new tab leads to createDisplay(), which opens the stream and enters the display in all three.
 * Closing a tab emits closeDataStream, which ends in onStreamEnd(), where a stream's last display
 * closes the stream. The list's signals are blocked where a change made here would set this off
 * again. Still images get a display outside the item lists and the registry.
 */
#include "shell/CentralDisplays.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QStandardItemModel>

#include <brindle/log/log.h>
#include <brindle/os/inputfile.h>

#include "display/CentralViewer.h"
#include "display/TiffImageContainer.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ConfigureCentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "display/formats/PixelFormatTables.h"
#include "model/Exceptions.h"
#include "model/QImageContainer.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "plots/EachLineInfoBlockPlot.h"
#include "shell/DeviceTable.h"
#include "shell/DisplayRegistry.h"
#include "shell/ICommand.h"
#include "shell/ImageDelivery.h"
#include "shell/MessageLog.h"
#include "shell/ObjectNames.h"
#include "shell/WindowState.h"

namespace brindle::shell {

namespace {

// Holds an item's DisplayList, next to the stream record under Qt::UserRole. No value at all means
// no displays, and some code tests just that, so empty lists are normally stored through
// setDisplaysOf().
constexpr int kDisplaysRole = Qt::UserRole + 1;
// Far above any picture a person opens to look at; Qt's readers bound the pixels on their own.
constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{1} << 30;
// Row of the view type box that onActivated() switches on and off; it has to follow the order of
// that box's entries.
constexpr int kInfoBlockRow = 6;
constexpr const char* kStaticImageName = "Static Image";

using DisplayList = QList<CentralDisplay*>;

QString nameOf(const vyxDataStreamInfo& info) { return QString::fromUtf8(info.streamName); }

// An item without a stream record yields a default one that looks real, so callers check the role
// for validity first.
vyxDataStreamInfo infoOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).value<vyxDataStreamInfo>(); }

DisplayList displaysOf(const QListWidgetItem* item) { return item->data(kDisplaysRole).value<DisplayList>(); }

// An empty list is stored as no value, so that the next tick of the item counts as a first one and
// creates a display.
void setDisplaysOf(QListWidgetItem* item, const DisplayList& displays) {
    item->setData(kDisplaysRole, displays.isEmpty() ? QVariant() : QVariant::fromValue(displays));
}

// The tab widget a display sits in: its parent is the tab widget's page stack.
CustomTabWidget* tabWidgetOf(CentralDisplay* display) {
    QObject* stack = display != nullptr ? display->parent() : nullptr;
    return qobject_cast<CustomTabWidget*>(stack != nullptr ? stack->parent() : nullptr);
}

// Reads the text in the local 8-bit encoding; only a null pointer turns into "(null)", an empty
// text stays empty.
QString exceptionText(const std::exception& e) {
    const char* text = e.what();
    return text != nullptr ? QString::fromLocal8Bit(text) : QStringLiteral("(null)");
}

// The device id that follows "ID #" in a stream item's text (the whole number).
bool deviceIdOfItemText(const QString& text, std::uint64_t& id) {
    // The text is the one listStreams() writes: "Data stream #1 Device ID #12" gives 12, because
    // the stream's own number has no "ID " in front of it.
    static const QRegularExpression pattern(QStringLiteral("ID #(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return false;
    bool ok = false;
    // The conversion fails for a number that does not fit into 64 bits, and the function then
    // reports no id.
    id = match.captured(1).toULongLong(&ok);
    return ok;
}

}  // namespace

CentralDisplays::CentralDisplays(Widgets widgets, DeviceTable& devices, ImageDelivery& delivery, MessageLog& log,
                                 ShellServices services, std::shared_ptr<ConfigData> config, const WindowState& state,
                                 Links links)
    : m_widgets(widgets),
      m_devices(devices),
      m_delivery(delivery),
      m_log(log),
      m_services(ShellServices::completed(std::move(services))),
      m_config(std::move(config)),
      m_state(state),
      m_links(std::move(links)) {
    connectActions();
}

CentralDisplays::~CentralDisplays() = default;

void CentralDisplays::connectActions() {
    connect(m_widgets.splitter, &CustomSplitter::newCustomTabWidgetCreated, this,
            &CentralDisplays::onNewCustomTabWidgetCreated);
    // itemChanged comes for any change of an item's data, not only for its check box, so the
    // handler has to work out from the item's state whether there is anything to do.
    connect(m_widgets.streams, &QListWidget::itemChanged, this, &CentralDisplays::updateCentralDisplayTabView);
    connect(m_widgets.loadImage, &QAction::triggered, this, &CentralDisplays::loadImage);
    connect(m_widgets.saveImage, &QAction::triggered, this, &CentralDisplays::saveImage);
    connect(m_widgets.sync, &QAction::triggered, this, [this](bool checked) { m_delivery.setSynchronized(checked); });
}

CentralDisplay* CentralDisplays::activeDisplay() const { return m_activeCentralDisplay.data(); }

// ---- the stream list ----

int CentralDisplays::listStreams(Marlo::IDevice* camera, int deviceId, vyxDataStreamInfo& lastInfo) {
    QListWidget* list = m_widgets.streams;
    list->show();
    m_widgets.streamsLabel->show();
    const std::uint32_t count = camera->getNumberOfDataStreams();
    const bool recording = camera->isUsingTavrinTL();
    const vyxHandle handle = camera->VYX::Camera::nativeHandle();
    {
        // Filling the items must not reach updateCentralDisplayTabView(), which would create a
        // display for each tick. The ticks set here open nothing by themselves.
        const QSignalBlocker block(list);
        for (std::uint32_t i = 0; i < count; ++i) {
            vyxDataStreamInfo info{};
            // A stream that cannot be read gets no item but still counts in the return value, so
            // that can be larger than the number of rows added. lastInfo keeps the last record
            // that was read and stays untouched if there was none.
            if (VYX::vyx().getDeviceDataStreamInfo(handle, i, &info) != 0) continue;
            lastInfo = info;
            // Passing the list to the constructor appends the item and makes the list its owner.
            auto* item = new QListWidgetItem(QString::fromUtf8(info.streamName), list);
            item->setData(Qt::UserRole, QVariant::fromValue(info));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // deviceIdOfItemText() reads the id back out of this text, so the wording and its
            // pattern must change together.
            item->setText(QStringLiteral("Data stream #%1 Device ID #%2").arg(i).arg(deviceId));
            // Of six streams, rows 0 to 3 are ticked when isUsingTavrinTL() holds, otherwise only
            // row 0.
            const bool checked = i == 0 || (recording && i < 4);
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
        // With a single stream the list is only hidden: its item exists, and lookups by name or id
        // still go through it.
        if (count == 1) {
            list->hide();
            m_widgets.streamsLabel->hide();
        }
    }
    for (DataStreamQt* stream : camera->getDataStreams())
        stream->setSupportedPixelFormats(brindle::display::getSupportedPixelFormats());
    return static_cast<int>(count);
}

void CentralDisplays::clearStreamList() {
    QListWidget* list = m_widgets.streams;
    {
        // Unblocked, a ticked item that loses its display list would look freshly ticked and be
        // given a new display.
        const QSignalBlocker block(list);
        for (int row = 0; row < list->count(); ++row) list->item(row)->setData(kDisplaysRole, QVariant());
    }
    list->clear();
    m_delivery.registry()->clear();
}

void CentralDisplays::clearDeviceStreamList(Marlo::IDevice* camera) {
    if (camera == nullptr) return;
    const QStringList names = streamNames(camera);
    QListWidget* list = m_widgets.streams;
    // Goes from the bottom up, so taking a row out does not shift those still to be visited. If
    // rows 1 and 2 belong to the camera, a walk upwards would remove 1 and then step over the old
    // 2.
    for (int row = list->count() - 1; row >= 0; --row) {
        const auto info = list->item(row)->data(Qt::UserRole).value<vyxDataStreamInfo>();
        if (!names.contains(QString::fromUtf8(info.streamName))) continue;
        const QSignalBlocker block(list);
        // takeItem() hands the item over to the caller, which is why it is deleted here.
        delete list->takeItem(row);
    }
    m_delivery.registry()->forgetStreams(names);
}

// ---- creating displays ----

CentralDisplay* CentralDisplays::createDisplay(Marlo::IDevice* device, CustomTabWidget* tabs, vyxDataStreamInfo info,
                                               ViewType viewType, QString channel) {
    constexpr const char* tag = "MarloMainWindow::createCentralDisplayWidget";
    if (device == nullptr) {
        BLOG_ERROR_TAG(tag) << "Empty device!";
        return nullptr;
    }
    DataStreamQt* stream = device->getDataStream(info.streamIndex);
    if (stream == nullptr) {
        BLOG_ERROR_TAG(tag) << "Empty data stream!";
        return nullptr;
    }
    try {
        // The stream is opened before the display is built, so a failure here leaves no tab behind
        // that would have to be taken back.
        if (m_links.openStream(device, info, stream) != 0) {
            BLOG_ERROR_TAG(tag) << "Could not get opened data stream!";
            return nullptr;
        }
        const QString serial = QString::fromUtf8(device->getDeviceInfo().serialNumber);
        if (tabs == nullptr) return nullptr;
        auto* display = new CentralDisplay(m_config, streamNames(device), nameOf(info), viewType, m_widgets.window,
                                           channel, serial);
        display->setCameraHandle(device->VYX::Camera::nativeHandle());
        const int index = tabs->addTab(
            display, QStringLiteral("SN:") + serial + QStringLiteral("-") + CentralDisplay::viewTypeToName(viewType));
        // The display remembers its own index. updateTabIndexesOnClosing() has to lower it
        // whenever a tab before it goes.
        display->setTabIndex(index);
        // The view just asked for is the one the user wants to see.
        tabs->setCurrentIndex(index);

        // Wired before the display enters the registry, so that its removal on destruction is
        // already in place by then.
        makeCentralDisplayConnections(display, stream, device);

        if (QListWidgetItem* item = findStreamItemById(info)) {
            // The list is stored before the tick is set. Unblocked, that moment would look like an
            // unticked item with displays, and updateCentralDisplayTabView() would close the new
            // tab at once.
            const QSignalBlocker block(m_widgets.streams);
            DisplayList displays = displaysOf(item);
            displays.append(display);
            setDisplaysOf(item, displays);
            if (item->checkState() != Qt::Checked) item->setCheckState(Qt::Checked);
        }
        m_delivery.registry()->add(nameOf(info), display);

        emit displayCreated();
        m_activeCentralDisplay = display;
        // A missing command is only logged: by now the display is in its tab, its item and the
        // registry, and it stays there.
        Marlo::ICommand* command = m_links.burstCommand(device);
        if (command == nullptr)
            BLOG_ERROR_TAG(tag) << "The device command could not be created!";
        else
            command->addDisplay(display);
        emit tabs->numTabChanged();
        return display;
    } catch (const VYX::GenericException& e) {
        BLOG_ERROR_TAG(tag) << (QStringLiteral("Failed to create a Central Display Widget for Datastream - ") +
                                nameOf(info) + QStringLiteral("Error : ") + exceptionText(e))
                                   .toStdString();
        return nullptr;
    }
}

void CentralDisplays::createDefaultCentralDisplay(Marlo::IDevice* device) {
    constexpr const char* tag = "CentralDisplays::createDefaultCentralDisplay";
    if (device == nullptr) {
        BLOG_ERROR_TAG(tag) << "The default center display widget cannot be created!";
        return;
    }
    const std::vector<vyxDataStreamInfo> records = device->getDataStreamInfo();
    // A camera without streams is no error here: nothing is created and nothing logged.
    if (records.empty()) return;
    const QList<CustomTabWidget*> tabWidgets = m_widgets.splitter->getTabWidgets();
    // Uses the first tab widget there is and adds one only when the splitter has none.
    CustomTabWidget* target = tabWidgets.isEmpty() ? m_widgets.splitter->addCustomTabWidget() : tabWidgets.first();
    if (createDisplay(device, target, records.front(), brindle::display::central::kAllChannel) == nullptr) {
        BLOG_ERROR_TAG(tag) << "The default center display widget cannot be created!";
        return;
    }
    // Reached only once a display exists; closeAllCentralTabWidgets() switches the placeholder off
    // again.
    m_widgets.splitter->setAddTabPlaceholderEnabled(true);
}

void CentralDisplays::addNewCentralDisplayTab(CustomTabWidget* tabs) {
    m_log.guarded("CentralDisplays::addNewCentralDisplayTab", [&] {
        constexpr const char* tag = "CentralDisplays::addNewCentralDisplayTab";
        QStringList channels;
        Marlo::IDevice* selected = m_devices.getSelectedDevice();
        char text[256] = {};
        // One less than the buffer, so the last of the 256 zeroed bytes is kept as terminator even
        // if the text takes all 255 offered.
        std::uint64_t size = sizeof(text) - 1;
        const vyxHandle handle = selected != nullptr ? selected->VYX::Camera::nativeHandle() : 0;
        // A failed read, or a format that cannot be parsed, only leaves the channel list empty;
        // the dialog opens all the same.
        if (VYX::vyx().getFeatureString(handle, "PixelFormat", text, &size, VYX::VYX_DEVICE_MODULE) != 0) {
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
        // The dialog offers the streams of all open cameras, not just the selected one's; cameras
        // without streams are left out.
        for (const auto& [id, device] : m_devices.devices()) {
            const QStringList names = streamNames(device.get());
            if (!names.isEmpty()) sources.insert(QString::fromUtf8(device->getDeviceInfo().deviceID), names);
        }
        ConfigureCentralDisplay dialog(sources, channels);
        // The flags are passed along because setParent() with the parent alone resets them, and
        // the dialog would become a plain child inside the window.
        dialog.setParent(m_widgets.window, dialog.windowFlags());
        if (dialog.exec() != QDialog::Accepted) return;
        const QString source = dialog.getSource();
        const ViewType viewType = CentralDisplay::viewTypeFromName(dialog.getViewType());
        const QString channel = dialog.getSelectedChannel();
        bool found = false;
        // The dialog ran an event loop in which cameras may have closed, so the choice is resolved
        // by name only now. A stream gone in the meantime is reported as not found.
        const vyxDataStreamInfo info = findStreamInfoByName(source, found);
        if (!found) {
            BLOG_ERROR_TAG(tag) << "Error in creating a new display widget as data stream information is not found.";
            return;
        }
        // deviceOfStream() may return null; createDisplay() checks for that and returns null
        // itself.
        if (createDisplay(deviceOfStream(source), tabs, info, viewType, channel) == nullptr) {
            BLOG_ERROR_TAG(tag) << "Error in creating a new display widget with configured parameters.";
        } else {
            m_widgets.splitter->removeAddTabPlaceholder();
        }
    });
}

// ---- wiring ----

void CentralDisplays::makeCentralDisplayConnections(CentralDisplay* display, DataStreamQt* stream,
                                                    Marlo::IDevice* device) {
    connect(display, &CentralDisplay::dataStreamChanged, this,
            [this, display](QString newName) { onSourceChanged(display, newName); });
    // The title names the view type, so it has to follow. The last frame is shown again because no
    // new one may come to fill the changed view while the camera stands still.
    connect(display, &CentralDisplay::viewTypeChanged, this, [this, display](QString) {
        retitle(display);
        m_delivery.showLastFrame(display);
    });
    connect(display, &CentralDisplay::displayed, this, [this, display] { m_delivery.showLastFrame(display); });
    connect(display, &CentralDisplay::subViewTypeChanged, this, [this, display](int) {
        auto* viewTypes = display->findChild<QComboBox*>(QStringLiteral("cb_viewType"));
        if (viewTypes != nullptr && viewTypes->isEnabled()) m_delivery.showLastFrame(display);
    });
    connect(display, &CentralDisplay::activated, this, [this, display] { onActivated(display); });
    // The display is the context: the connection ends with it.
    connect(
        this, &CentralDisplays::acquisitionStateChanged, display,
        [display](bool snap) { emit display->acquisitionStarted(snap); }, Qt::DirectConnection);
    // A display deleted some other way than by its tab's closing leaves the registry too.
    const std::weak_ptr<DisplayRegistry> registry = m_delivery.registry();
    connect(
        display, &QObject::destroyed, this,
        [registry, display] {
            // At destroyed() only the QObject part of the display is left, so the pointer serves
            // as a key here and must not be used as a CentralDisplay. The registry is held weakly
            // so that these connections do not prolong its life.
            if (const auto alive = registry.lock()) alive->remove(display);
        },
        Qt::DirectConnection);

    connect(device, &Marlo::IDevice::onGrabStart, display, &CentralDisplay::onGrabbingStart);
    connect(device, &Marlo::IDevice::onGrabStop, display, &CentralDisplay::onGrabbingStop);
    m_delivery.listen(stream);
    updateCentralDisplayFrameCounter(device, display);
    // The display is the context of both: they end with it.
    connect(m_widgets.start, &QAction::triggered, display, [this, device, display] {
        // With this name in the interface id the counter restarts at 0; for other cameras it takes
        // over their own FrameCount.
        if (QString::fromUtf8(device->getDeviceInfo().interfaceID).contains(QStringLiteral("Basler")))
            display->updateFrameCounter(0);
        else
            updateCentralDisplayFrameCounter(device, display);
    });
    connect(m_widgets.snap, &QAction::triggered, display, [display] { display->updateFrameCounter(0); });
    if (stream != nullptr) {
        // Queued, so the statistics are handled in the display's own event loop and not inside the
        // stream's emit.
        connect(stream, &DataStreamQt::newAcquisitionStatistics, display, &CentralDisplay::onNewAcquisitionStats,
                Qt::QueuedConnection);
    }
    // Direct, because those who emit closeDataStream count on onStreamEnd() being finished when
    // the emit returns: closeCentralDisplayTab() deletes the display soon after, and
    // onSourceChanged() goes on to open the next stream.
    connect(
        display, &CentralDisplay::closeDataStream, this, [this, device, display] { onStreamEnd(display, device); },
        Qt::DirectConnection);
}

void CentralDisplays::onNewCustomTabWidgetCreated(int index) {
    const QList<CustomTabWidget*> tabWidgets = m_widgets.splitter->getTabWidgets();
    // The signal's index counts in the splitter's list of tab widgets; one outside that list is
    // ignored.
    if (index < 0 || index >= tabWidgets.size()) return;
    CustomTabWidget* tabs = tabWidgets.at(index);
    // The connections are made once per tab widget. Made twice, a single close request would close
    // two tabs.
    connect(tabs, &CustomTabWidget::tabAddRequested, this, [this, tabs] { addNewCentralDisplayTab(tabs); });
    connect(tabs, &QTabWidget::tabCloseRequested, this, [this, tabs](int i) { closeCentralDisplayTab(tabs, i); });
    connect(tabs, &QTabWidget::currentChanged, this, [this, tabs](int i) {
        // When the last tab goes, i is -1 and widget() returns null, which clears the active
        // display.
        m_activeCentralDisplay = qobject_cast<CentralDisplay*>(tabs->widget(i));
        if (m_activeCentralDisplay) {
            // A still image's name belongs to no camera, so the selected camera stays as it was.
            if (Marlo::IDevice* device = deviceOfStream(m_activeCentralDisplay->getDataStreamName()))
                m_devices.selectDeviceByHandle(device->VYX::Camera::nativeHandle());
        }
        emit activeDisplayChanged(i);
    });
    connect(tabs, &CustomTabWidget::visibilityChanged, this, [this](bool visible) {
        // The action only follows the visibility here; its toggled handlers must not take this for
        // a change by the user.
        const QSignalBlocker block(m_widgets.imageView);
        m_widgets.imageView->setChecked(visible);
    });
}

void CentralDisplays::updateCentralDisplayFrameCounter(Marlo::IDevice* device, CentralDisplay* display) {
    try {
        if (device == nullptr || display == nullptr) return;
        std::int64_t count = 0;
        // A camera that cannot give FrameCount leaves the display's counter at its present value.
        if (VYX::vyx().getFeatureInt(device->VYX::Camera::nativeHandle(), "FrameCount", &count,
                                     VYX::VYX_DEVICE_MODULE) == 0)
            display->updateFrameCounter(static_cast<std::int32_t>(count));
    } catch (const std::exception& e) {
        const char* text = e.what();
        BLOG_ERROR_TAG("MarloMainWindow::updateCentralDisplayFrameCounter") << (text != nullptr ? text : "(null)");
    }
}

// ---- display events ----

void CentralDisplays::retitle(CentralDisplay* display) {
    // The index is looked up in the tab widget and not taken from the display. A display that sits
    // in no tab is left alone.
    CustomTabWidget* tabs = tabWidgetOf(display);
    if (tabs == nullptr) return;
    const int index = tabs->indexOf(display);
    if (index < 0) return;
    tabs->setTabText(
        index, QStringLiteral("SN:") + display->getSerialNumber() + QStringLiteral(" - ") + display->getViewTypeName());
}

void CentralDisplays::onSourceChanged(CentralDisplay* display, const QString& newName) {
    m_log.guarded("MarloMainWindow::createCentralDisplayWidget", [&] {
        // Moves the display between the items and in the registry while it still carries its old
        // stream name, which is how the old item is found.
        moveCentralDisplayToStream(newName, display);
        // onStreamEnd() asks the display for its stream name and so works on the stream being
        // left, closing it if no other display shows it. That is why setDataStreamName() comes
        // after this.
        emit display->closeDataStream();
        bool found = false;
        const vyxDataStreamInfo info = findStreamInfoByName(newName, found);
        // A name that is not in the list opens no stream, but the display still takes it on, along
        // with a new title.
        if (found) {
            Marlo::IDevice* device = deviceOfStream(newName);
            DataStreamQt* stream = device != nullptr ? device->getDataStream(info.streamIndex) : nullptr;
            if (m_links.openStream(device, info, stream) != 0) {
                BLOG_ERROR_TAG("MarloMainWindow::createCentralDisplayWidget::<lambda_1>::operator ()")
                    << "Failed to create a Central Display Widget for the new data stream - " << newName.toStdString();
                return;
            }
            // The new stream may be one nobody listened to so far, so the delivery is attached to
            // it along with the present sync setting.
            m_delivery.listenShown(stream, m_widgets.sync->isChecked());
        }
        display->setDataStreamName(newName);
        retitle(display);
    });
}

void CentralDisplays::onActivated(CentralDisplay* display) {
    Marlo::IDevice* device = m_devices.getSelectedDevice();
    const vyxHandle handle = device != nullptr ? device->VYX::Camera::nativeHandle() : 0;
    std::uint32_t access = 0;
    if (VYX::vyx().getFeatureAccessMode(handle, "AcquisitionBurstFrameCount", &access, VYX::VYX_DEVICE_MODULE) == 0 &&
        access > 1) {
        std::int64_t count = 0;
        // A failed read stores 0, whereas a feature that does not pass the access test leaves the
        // configured value as it was.
        if (VYX::vyx().getFeatureInt(handle, "AcquisitionBurstFrameCount", &count, VYX::VYX_DEVICE_MODULE) != 0)
            count = 0;
        m_config->setAcquisitionBurstFrameCount(static_cast<std::uint64_t>(count));
    }
    auto parameter = std::make_unique<vyxFeatureParameter>();
    if (auto* viewTypes = display->findChild<QComboBox*>(QStringLiteral("cb_viewType"))) {
        // A combo box has no switch for single entries; they are disabled through the items of a
        // QStandardItemModel. If the box, its model or the row is missing, nothing is changed.
        if (auto* model = qobject_cast<QStandardItemModel*>(viewTypes->model())) {
            if (QStandardItem* row = model->item(kInfoBlockRow)) {
                // A camera without InfoBlockMode counts as not using it per line, so the entry is
                // disabled then too.
                const bool eachLine =
                    VYX::vyx().getFeatureEnum(handle, "InfoBlockMode", parameter.get(), VYX::VYX_DEVICE_MODULE) == 0 &&
                    QString::fromUtf8(parameter->stringValue).contains(QStringLiteral("Eachline"));
                row->setFlags(eachLine ? row->flags() | Qt::ItemIsEnabled : row->flags() & ~Qt::ItemIsEnabled);
            }
        }
    }
    *parameter = vyxFeatureParameter{};
    // The same record is used a second time, cleared just before, so no text of InfoBlockMode can
    // be taken for a pixel format.
    if (VYX::vyx().getFeatureEnum(handle, "PixelFormat", parameter.get(), VYX::VYX_DEVICE_MODULE) == 0) {
        const std::shared_ptr<CentralViewer> viewer = display->getCentralViewer();
        if (auto* plot = qobject_cast<EachLineInfoBlockPlot*>(viewer.get())) {
            // Upper and lower case do not matter: "Mono8" contains "mono" and hides the field,
            // "BayerRG8" leaves it shown.
            plot->setLineCountFieldHidden(
                QString::fromUtf8(parameter->stringValue).contains(QStringLiteral("mono"), Qt::CaseInsensitive));
        }
    }
}

// The display's closeDataStream: the display leaves its stream's list; the stream's last
// display closes the stream and drops its listener.
void CentralDisplays::onStreamEnd(CentralDisplay* display, Marlo::IDevice* device) {
    bool found = false;
    const vyxDataStreamInfo info = findStreamInfoByName(display->getDataStreamName(), found);
    // A display whose name no item carries has no stream to give back.
    if (!found) return;
    // Does nothing to the item if onSourceChanged() has already moved the display away, apart from
    // turning the empty list left there into no value.
    removeCentralDisplayFromStreamItem(info, true, display);
    QListWidgetItem* item = findStreamItemById(info);
    // As long as another display shows the stream, it stays open and its item ticked.
    if (item == nullptr || !displaysOf(item).isEmpty()) return;
    // Sent with signals on, but the item has lost its display list by now, so
    // updateCentralDisplayTabView() finds neither a tick nor displays and does nothing.
    item->setCheckState(Qt::Unchecked);
    try {
        DataStreamQt* stream = device != nullptr ? device->getDataStream(info.streamIndex) : nullptr;
        if (stream == nullptr || !stream->isOpen()) return;
        stream->close();
        // A null receiver cuts the signal off from all objects, not only from this one, so these
        // connections have to be made anew when the stream is opened again.
        disconnect(stream, &ModuleQt::onClosing, nullptr, nullptr);
        disconnect(stream, &DataStreamQt::newAcquisitionStatistics, nullptr, nullptr);
        m_delivery.forget(stream);
    } catch (const VYX::GenericException& e) {
        BLOG_ERROR_TAG("CentralDisplays::onStreamEnd")
            << (QStringLiteral("Failed to close data stream! Error: ") + exceptionText(e)).toStdString();
    }
}

// ---- check boxes and tabs ----

void CentralDisplays::updateCentralDisplayTabView(QListWidgetItem* item) {
    if (item == nullptr || !item->data(Qt::UserRole).isValid()) return;
    const vyxDataStreamInfo info = infoOf(item);
    // Asks whether a list is stored, not whether it has entries: an empty one left by
    // moveCentralDisplayToStream() counts as displays, and a tick on such an item creates nothing.
    const bool hasDisplays = item->data(kDisplaysRole).isValid();
    constexpr const char* tag = "CentralDisplays::updateCentralDisplayTabView";
    if (item->checkState() == Qt::Checked && !hasDisplays) {
        const QList<CustomTabWidget*> tabWidgets = m_widgets.splitter->getTabWidgets();
        if (tabWidgets.isEmpty()) {
            BLOG_ERROR_TAG(tag)
                << "It's not possible to create central display widget if there is no central tab widget!";
            return;
        }
        try {
            std::uint64_t id = 0;
            // The item stores no camera pointer, which could go stale; the id in its text is
            // looked up afresh. Without an id or camera, createDisplay() gets null and refuses.
            Marlo::IDevice* device = deviceIdOfItemText(item->text(), id) ? m_devices.getDevice(id) : nullptr;
            if (createDisplay(device, tabWidgets.first(), info, brindle::display::central::kAllChannel) == nullptr)
                BLOG_ERROR_TAG(tag) << "Failed to create central display widget!";
        } catch (const VYX::GenericException& e) {
            BLOG_ERROR_TAG(tag) << "Failed to create data stream and its corresponding central display widget! Error: "
                                << exceptionText(e).toStdString();
        }
    } else if (item->checkState() != Qt::Checked && hasDisplays) {
        // Each close changes the item's list: walk a copy.
        const DisplayList displays = displaysOf(item);
        for (CentralDisplay* display : displays) {
            // Asks for the closing as a click on the tab's cross would, so both take the same
            // path. The index is fetched in each round because earlier closes have shifted the
            // tabs.
            if (CustomTabWidget* tabs = tabWidgetOf(display)) emit tabs->tabCloseRequested(tabs->indexOf(display));
        }
    }
}

void CentralDisplays::closeCentralDisplayTab(CustomTabWidget* tabs, int index) {
    // indexOf() gives -1 for a widget that is in no tab, so such a request ends here.
    if (index < 0) return;
    QWidget* widget = tabs->widget(index);
    if (widget == nullptr) return;
    auto* display = qobject_cast<CentralDisplay*>(widget);
    // A page that is no display has no stream or registry entry, so deleting it is enough; its tab
    // goes with it.
    if (display == nullptr) {
        widget->close();
        delete widget;
        return;
    }
    // Ends the stream while the display is still whole and can tell its name.
    m_log.guarded("CentralDisplays::closeCentralDisplayTab", [&] { emit display->closeDataStream(); });
    // From here on the display can no longer end the stream a second time, whatever it emits while
    // it is being deleted.
    disconnect(display, &CentralDisplay::closeDataStream, nullptr, nullptr);
    // No delivery may reach the display from here on.
    m_delivery.registry()->remove(display);
    deleteDisplay(display);
    // Relies on the tab being out of `tabs` by now, so that `index` is the place of the tab that
    // followed it.
    updateTabIndexesOnClosing(tabs, index);
    // The first tab is taken as the active one; with no tab left this becomes null.
    m_activeCentralDisplay = qobject_cast<CentralDisplay*>(tabs->widget(0));
    emit displayTabClosed();
    if (tabs->count() == 0) emit tabs->allTabsRemoved();
}

void CentralDisplays::updateTabIndexesOnClosing(CustomTabWidget* tabs, int index) {
    // With tabs 0 to 3 and tab 1 closed, the old 2 and 3 now sit at 1 and 2; the loop starts at 1
    // and lowers their stored indexes to match.
    for (int i = std::max(index, 0); i < tabs->count(); ++i) {
        if (auto* display = qobject_cast<CentralDisplay*>(tabs->widget(i)))
            display->setTabIndex(display->getTabIndex() - 1);
    }
}

void CentralDisplays::closeAllCentralTabWidgets() {
    m_widgets.splitter->setAddTabPlaceholderEnabled(false);
    for (CustomTabWidget* tabs : m_widgets.splitter->getTabWidgets()) {
        const int count = tabs->count();
        // Index 0 is closed each time, since the rest move up. The count is taken beforehand, so a
        // tab that refuses to go cannot keep the loop running forever.
        for (int i = 0; i < count && tabs->widget(0) != nullptr; ++i) emit tabs->tabCloseRequested(0);
    }
    m_widgets.splitter->removeAllButFirstTabWidget();
}

void CentralDisplays::closeDisplaysOf(Marlo::IDevice* device) {
    QStringList kept;
    for (const auto& [id, other] : m_devices.devices()) {
        if (other.get() == device) continue;
        for (DataStreamQt* stream : other->getDataStreams())
            if (stream != nullptr) kept << stream->typeName();
    }
    // No other camera has streams, so nothing has to be kept and still images are closed as well.
    if (kept.isEmpty()) {
        closeAllCentralTabWidgets();
        return;
    }
    // A display of a camera still open keeps showing (and its stream keeps grabbing).
    for (CustomTabWidget* tabs : m_widgets.splitter->getTabWidgets()) {
        // Runs from the last tab to the first, so that a close does not shift the tabs still to be
        // looked at.
        for (int i = tabs->count() - 1; i >= 0; --i) {
            auto* display = qobject_cast<CentralDisplay*>(tabs->widget(i));
            // Only a display with a kept stream is spared; pages that are no display are closed
            // too.
            if (display != nullptr && kept.contains(display->getDataStreamName())) continue;
            emit tabs->tabCloseRequested(i);
        }
    }
}

void CentralDisplays::resetAllViewers() {
    try {
        for (CustomTabWidget* tabs : m_widgets.splitter->getTabWidgets()) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (auto* display = qobject_cast<CentralDisplay*>(tabs->widget(i)))
                    m_delivery.registry()->locked([display] { display->resetViewer(); });
            }
        }
    } catch (const VYX::GenericException& e) {
        BLOG_ERROR_TAG("CentralDisplays::resetAllViewers")
            << (QStringLiteral("Failed to reset central viewer! Error: ") + exceptionText(e)).toStdString();
    }
}

void CentralDisplays::dropForExit() {
    // Goes by the window's children and not by tabs or items, so displays that no list knows are
    // found too. Streams are not closed on this path, as it emits no closeDataStream.
    for (CentralDisplay* display : m_widgets.window->findChildren<CentralDisplay*>()) deleteDisplay(display);
    // Viewers replaced earlier and still waiting for their deletion go now as well.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- list bookkeeping and lookups ----

void CentralDisplays::moveCentralDisplayToStream(const QString& newName, CentralDisplay* display) {
    // Covers both items. Unblocked, an unticked target that receives its list before its tick
    // would look like one whose displays should close.
    const QSignalBlocker block(m_widgets.streams);
    if (QListWidgetItem* old = findStreamItemByName(display->getDataStreamName())) {
        DisplayList displays = displaysOf(old);
        displays.removeAll(display);
        // The old item keeps its list, even an empty one, and its check state.
        old->setData(kDisplaysRole, QVariant::fromValue(displays));
    }
    // If no item has the new name, the display only leaves its old item, while the registry still
    // files it under the new name.
    if (QListWidgetItem* target = findStreamItemByName(newName)) {
        DisplayList displays = displaysOf(target);
        displays.append(display);
        setDisplaysOf(target, displays);
        target->setCheckState(Qt::Checked);
    }
    m_delivery.registry()->move(display, newName);
}

void CentralDisplays::removeCentralDisplayFromStreamItem(const vyxDataStreamInfo& info, bool blockSignals,
                                                         CentralDisplay* display) {
    QListWidget* list = m_widgets.streams;
    // blockSignals() returns the former state, which is restored at the end: a caller that had
    // blocked the list already finds it still blocked.
    const bool wasBlocked = blockSignals ? list->blockSignals(true) : list->signalsBlocked();
    if (QListWidgetItem* item = findStreamItemById(info)) {
        DisplayList displays = displaysOf(item);
        displays.removeAll(display);
        // With signals on, a ticked item that loses its last display would be given a new one by
        // updateCentralDisplayTabView().
        setDisplaysOf(item, displays);
    }
    m_delivery.registry()->removeFrom(nameOf(info), display);
    if (blockSignals) list->blockSignals(wasBlocked);
}

bool CentralDisplays::isAllDataStreamWidgetClosed(const vyxDataStreamInfo& info) const {
    QListWidgetItem* item = findStreamItemById(info);
    // A stream without an item counts as closed.
    return item == nullptr || displaysOf(item).isEmpty();
}

// Goes by the items in row order, so still images, which belong to no item, are missing.
std::vector<CentralDisplay*> CentralDisplays::listedDisplays() const {
    std::vector<CentralDisplay*> listed;
    QListWidget* list = m_widgets.streams;
    for (int row = 0; row < list->count(); ++row) {
        const QVariant displays = list->item(row)->data(kDisplaysRole);
        if (!displays.isValid()) continue;
        for (CentralDisplay* display : displays.value<DisplayList>()) listed.push_back(display);
    }
    return listed;
}

QStringList CentralDisplays::streamNames(Marlo::IDevice* device) const {
    QStringList names;
    if (device == nullptr) return names;
    for (DataStreamQt* stream : device->getDataStreams()) {
        // typeName() is what gets compared with the items' stream names and the displays' names,
        // so this is the link between cameras, items and tabs.
        if (stream != nullptr) names << stream->typeName();
    }
    return names;
}

QListWidgetItem* CentralDisplays::findStreamItemById(const vyxDataStreamInfo& info) const {
    QListWidget* list = m_widgets.streams;
    // The id is cut at its first zero byte, or at the end of the array if there is none, so
    // whatever lies behind the terminator does not affect the comparison.
    const QByteArray id(info.streamId, static_cast<int>(qstrnlen(info.streamId, sizeof(info.streamId))));
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (!item->data(Qt::UserRole).isValid()) continue;
        const vyxDataStreamInfo stored = infoOf(item);
        if (QByteArray(stored.streamId, static_cast<int>(qstrnlen(stored.streamId, sizeof(stored.streamId)))) == id)
            return item;
    }
    return nullptr;
}

QListWidgetItem* CentralDisplays::findStreamItemByName(const QString& name) const {
    QListWidget* list = m_widgets.streams;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->data(Qt::UserRole).isValid() && nameOf(infoOf(item)) == name) return item;
    }
    return nullptr;
}

vyxDataStreamInfo CentralDisplays::findStreamInfoByName(const QString& name, bool& found) const {
    QListWidgetItem* item = findStreamItemByName(name);
    // Tells a real record from the blank one returned for an unknown name; callers must test it
    // before they use the stream index.
    found = item != nullptr;
    return found ? infoOf(item) : vyxDataStreamInfo{};
}

Marlo::IDevice* CentralDisplays::deviceOfStream(const QString& name) const {
    for (const auto& [id, device] : m_devices.devices()) {
        // The first camera in table order with a stream of this name wins, so names have to differ
        // between cameras.
        if (streamNames(device.get()).contains(name)) return device.get();
    }
    return nullptr;
}

std::vector<DataStreamQt*> CentralDisplays::getAllDataStreams() const {
    std::vector<DataStreamQt*> streams;
    for (const auto& [id, device] : m_devices.devices()) {
        for (DataStreamQt* stream : device->getDataStreams()) {
            if (stream != nullptr) streams.push_back(stream);
        }
    }
    return streams;
}

// ---- still images and saving ----

void CentralDisplays::loadImage() {
    m_log.guarded("MarloMainWindow::load_display_local_image", [this] {
        // Starts where the last image came from (the home folder the first time).
        QString folder = m_state.value(kOpenImageFolderKey, QString()).toString();
        // A remembered folder may have been removed since; the dialog then starts in the home
        // folder.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
        const QString path = m_services.openFileName(
            m_widgets.window, QStringLiteral("Load and Display Image"), folder,
            QStringLiteral("All Image Files (*.bmp *.tiff *.tif *.jpg *.png);;BMP Files (*.bmp);;TIFF Files (*.tiff "
                           "*.tif);;JPG Files (*.jpg);;PNG Files (*.png)"));
        if (path.isEmpty()) return;
        // Stored before the file is read, so the folder is remembered even if the image turns out
        // to be unreadable.
        m_state.remember(kOpenImageFolderKey, QFileInfo(path).absolutePath());
        BaseImageContainerPtr frame;
        QString reason;
        // Covers both endings in any case: "scan.tif" and "scan.TIFF" go to the TIFF container,
        // which reports its own load error.
        if (path.contains(QStringLiteral(".tif"), Qt::CaseInsensitive)) {
            auto tiff = std::make_shared<TiffImageContainer>(path.toUtf8().toStdString());
            reason = QString::fromStdString(tiff->loadError());
            frame = tiff;
        } else {
            // Read through the shared opening of input files: a FIFO or a folder is refused at once.
            const auto read = brindle::os::readInputFile(path.toStdString(), kMaxImageFileBytes);
            QByteArray bytes = QByteArray::fromStdString(read.bytes);
            // The buffer and the reader only point at what they read from, so `bytes` has to
            // outlive both; the order of declaration sees to that.
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            QImage image = read.ok() ? reader.read() : QImage();
            if (!read.ok()) {
                reason = QString::fromStdString(read.reason);
            } else if (image.isNull()) {
                reason = reader.errorString();
            } else {
                // The container gets one of two layouts. A grey picture becomes RGB888, and so
                // does a PNG read as ARGB32, which loses its transparency.
                if (image.format() != QImage::Format_RGBA8888) image = image.convertToFormat(QImage::Format_RGB888);
                frame = std::make_shared<QImageContainer>(image, nullptr, 8);
            }
        }
        // Both tests are needed: a failed read leaves no frame at all, whereas the TIFF container
        // exists even when it holds no image.
        if (!frame || frame->isEmpty()) {
            BLOG_ERROR_TAG("MarloMainWindow::load_display_local_image") << "Created image container is empty.";
            // Shown where the user asked for it, with the file and why.
            m_services.warning(m_widgets.window, QStringLiteral("Load and Display Image"),
                               QStringLiteral("Created image container is empty.\n%1\n%2")
                                   .arg(QDir::toNativeSeparators(path),
                                        reason.isEmpty() ? QStringLiteral("no image in the file") : reason));
            return;
        }
        setupStaticImageDisplay(frame);
    });
}

void CentralDisplays::setupStaticImageDisplay(BaseImageContainerPtr frame) {
    constexpr const char* tag = "CentralDisplays::setupStaticImageDisplay";
    CustomTabWidget* target = m_widgets.splitter->getCurrentTabWidget();
    if (target == nullptr) {
        BLOG_ERROR_TAG(tag) << "Could not complete center display setup for static image!. Error in getting the \" "
                               "Central tab widget \".";
        return;
    }
    // Gets no stream names and no serial number, and is entered in no item or registry, so its
    // closing ends no stream.
    auto* display = new CentralDisplay(m_config, QStringList(), QString::fromUtf8(kStaticImageName),
                                       brindle::display::central::kAllChannel, m_widgets.window, QString(), QString());
    display->displayStaticImage(frame);
    const int index = target->addTab(
        display, QString::fromUtf8(kStaticImageName) + QStringLiteral(" - ") + display->getViewTypeName());
    display->setTabIndex(index);
    target->setCurrentIndex(index);
    // The lambda's copy of the frame keeps the image alive for as long as the display exists, as
    // there is no stream to fetch it from again.
    connect(display, &CentralDisplay::viewTypeChanged, this, [display, frame](QString) {
        if (CustomTabWidget* tabs =
                qobject_cast<CustomTabWidget*>(display->parent() ? display->parent()->parent() : nullptr)) {
            // Uses the index stored in the display, so the title lands on the right tab only while
            // updateTabIndexesOnClosing() keeps that number current.
            tabs->setTabText(display->getTabIndex(),
                             QString::fromUtf8(kStaticImageName) + QStringLiteral(" - ") + display->getViewTypeName());
        }
        display->displayStaticImage(frame);
    });
    m_widgets.splitter->updateTabWidgetButtons();
}

void CentralDisplays::saveImage() {
    for (CustomTabWidget* tabs : m_widgets.splitter->getTabWidgets()) {
        // Only a tab widget in the active window is considered, so with several windows the image
        // saved is from the one the user works in.
        if (tabs->window() != QApplication::activeWindow()) continue;
        if (auto* display = qobject_cast<CentralDisplay*>(tabs->currentWidget())) {
            // The display's own save action does the work. It is found by object name, so renaming
            // it there would make this do nothing, without a message.
            if (auto* save = display->findChild<QAction*>(QStringLiteral("actionSave_Image"))) save->trigger();
        }
        // The first tab widget in the active window settles it, even if its current page has no
        // image to save.
        return;
    }
}

}  // namespace brindle::shell
