// The per-camera feature-tree tabs, the search field and buttons above them, the
// feature dump and the user-set result boxes.
#include <functional>

#include <QDebug>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTextStream>

#include <brindle/log/log.h>
#include <dialogs/Utils.h>

#include "model/Exceptions.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/FeatureManagerQt.h"
#include "model/qt/IDevice.h"
#include "model/qt/LocalDeviceQt.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/SearchLineEdit.h"
#include "shell/MarloMainWindow.h"
#include "ui_MarloMainWindow.h"

namespace {

// Builds one outer tab per camera holding a feature tree for each of its modules, adds a page for
// each opened data stream, and writes the camera's writable features to a text file. Tabs are
// found again by object name: the serial number names the camera's tab, and the native handle
// names its pages. The search field and the collapse button serve one page at a time, so a page
// switch moves their connections, using m_currentFeatureTab to find the page being left. Trees
// hold raw device pointers in their connections and have to go before the device does.
QString handleText(vyxHandle handle) { return QString::number(handle); }

QString serialOf(Marlo::IDevice* device) { return QString::fromUtf8(device->getDeviceInfo().serialNumber); }

// The box title and text for a user-set load (`save` false) or save result of the named set.
QString userSetResultTitle(bool save, std::int32_t error) {
    if (save)
        return error == 0 ? QStringLiteral("Saving User Set is succeeded")
                          : QStringLiteral("Saving User Set is failed.");
    return error == 0 ? QStringLiteral("Setting User Set is succeeded") : QStringLiteral("Setting User Set is failed.");
}

// Builds the whole sentence around the quoted set name. With save true, error 0 and the name
// Default it gives: Successfully saved the current settings to user set - "Default". An empty name
// leaves just the pair of quotes.
QString userSetResultText(bool save, std::int32_t error, const QString& name) {
    const QString quoted = QStringLiteral("\"") + name + QStringLiteral("\".");
    if (error == 0) {
        return (save ? QStringLiteral("Successfully saved the current settings to user set - ")
                     : QStringLiteral("Successfully set the user set - ")) +
               quoted;
    }
    char description[50] = {};
    // The result of this call is not checked. The buffer starts zeroed, so a call that writes
    // nothing yields an empty description, and the terminator set next limits the text to 49
    // bytes.
    VYX::vyx().getErrorDescription(error, description, sizeof(description));
    description[sizeof(description) - 1] = '\0';
    return (save ? QStringLiteral("Failed to save current settings to user set - ")
                 : QStringLiteral("Failed to set the user set - ")) +
           quoted + QStringLiteral(" \nError Description: ") + QString::fromUtf8(description) + QStringLiteral(".");
}

}  // namespace

// Creates a page for one module; the caller puts it into a tab, which then takes over as its
// parent. The handle only goes into the page's name and need not belong to the module shown.
FeatureTreeWidget* MarloMainWindow::createFeatureTreeWidget(ModuleQt* module, bool flag, vyxHandle handle) {
    const auto level = static_cast<VYX::vyxFeatureVisibility>(m_config->getFeatureVisibilityLevel());
    FeatureManagerQt* manager = module->featureManagerQt();
    auto* tree = new FeatureTreeWidget(manager, flag, level, this);
    // A manager made for this page alone lives and dies with it.
    if (manager != nullptr && manager->parent() == nullptr) manager->setParent(tree);
    // removeDeviceFeatureTreeTabs looks for the handle in this name, so the two must change
    // together. Handle 12 gives "12_treeView".
    tree->setObjectName(handleText(handle) + QStringLiteral("_treeView"));
    tree->reset(level);
    tree->setAttribute(Qt::WA_DeleteOnClose);
    return tree;
}

void MarloMainWindow::buildDeviceFeatureTab(Marlo::IDevice* device, int /*deviceId*/) {
    const vyxHandle handle = device->VYX::Camera::nativeHandle();
    ModuleQt* interfaceModule = device->parentModule();
    ModuleQt* systemModule = interfaceModule != nullptr ? interfaceModule->parentModule() : nullptr;
    // The order here is the order of the pages. The device comes first, so its tree is the one
    // shown when the tab is built; modules that are null get no page.
    ModuleQt* const modules[] = {device, interfaceModule, systemModule, device->localDevice()};
    std::vector<std::pair<FeatureTreeWidget*, QString>> pages;
    for (ModuleQt* module : modules) {
        // Interface, system and local device pages are named with the camera's handle too, so that
        // removing the camera's pages finds them as well.
        if (module != nullptr) pages.emplace_back(createFeatureTreeWidget(module, false, handle), module->typeName());
    }

    const vyxDeviceInfo info = device->getDeviceInfo();
    const QString serial = QString::fromUtf8(info.serialNumber);
    auto* tab = new QTabWidget(m_ui->featureTreeTabWidget);
    // findDeviceFeatureTab recognises the tab by the serial in this name, not by the visible
    // title.
    tab->setObjectName(QStringLiteral("CameraFeatureTreeTab_") + serial);
    // Only the model is shortened: one of 20 characters shows its first 15, followed by the full
    // serial.
    m_ui->featureTreeTabWidget->addTab(tab, QString::fromUtf8(info.model).left(15) + QStringLiteral(" - ") + serial);
    for (const auto& [tree, title] : pages) tab->addTab(tree, title);
    // Connected after the pages are added, because adding the first page already emits
    // currentChanged. The first page therefore gets its search and expansion connections by hand
    // below.
    connect(tab, &QTabWidget::currentChanged, this, &MarloMainWindow::onTabWidgetIndexChanged);

    auto* tree = qobject_cast<FeatureTreeWidget*>(tab->currentWidget());
    if (tree == nullptr || m_searchLineEdit == nullptr) return;
    // This connection and the next follow the visible page and are moved by
    // onTabWidgetIndexChanged. The result connections further down stay with the page they are
    // made for.
    connect(m_searchLineEdit, &SearchLineEdit::searchWordEntered, tree, &FeatureTreeWidget::setSearchWordInModel);
    connect(tree, &FeatureTreeWidget::treeViewExpansionChanged, this, &MarloMainWindow::ontreeViewExpansionChanged);
    // The lambda keeps the raw device pointer, as do the two user-set ones below, so the tree must
    // be deleted while the device still exists.
    connect(tree, &FeatureTreeWidget::setDataFailed, this,
            [device] { Utils::displayDeviceErrorMessage(device, "Failed to set data"); });
    connect(tree, &FeatureTreeWidget::userSetLoadResultSent, this,
            [this, device](VYX::vyxErr error) { showUserSetResult(device, false, error); });
    connect(tree, &FeatureTreeWidget::userSetSaveResultSent, this,
            [this, device](VYX::vyxErr error) { showUserSetResult(device, true, error); });
    // Queued, so the modal box opens from the event loop and not inside the tree's own emit, which
    // would otherwise be held up until the user closes the box.
    connect(
        tree, &FeatureTreeWidget::triggerDelayLinesResultSent, this,
        [this](VYX::vyxErr error, QString message) {
            if (error != 0) QMessageBox::warning(this, QStringLiteral("Failed to set trigger delay lines."), message);
        },
        Qt::QueuedConnection);
    connect(
        tree, &FeatureTreeWidget::ledFlashEnableResultSent, this,
        [this](VYX::vyxErr error, QString message) {
            if (error != 0) QMessageBox::warning(this, QStringLiteral("Failed to enable led flash."), message);
        },
        Qt::QueuedConnection);
}

// Searches from the last tab back, so the match with the highest index is returned; a null device
// or no match gives nullptr.
QTabWidget* MarloMainWindow::findDeviceFeatureTab(Marlo::IDevice* device) {
    if (device == nullptr) return nullptr;
    const QString serial = serialOf(device);
    QTabWidget* tabs = m_ui->featureTreeTabWidget;
    for (int i = tabs->count() - 1; i >= 0; --i) {
        auto* tab = qobject_cast<QTabWidget*>(tabs->widget(i));
        if (tab != nullptr && tab->objectName().contains(serial, Qt::CaseSensitive)) return tab;
    }
    return nullptr;
}

// Returns -1 only for a null device. A null stream, one already open and a caught
// VYX::GenericException all return 0, so the result does not tell whether a page was added.
int MarloMainWindow::openDataStreamFeatureTab(Marlo::IDevice* device, const vyxDataStreamInfo& info,
                                              DataStreamQt* stream) {
    if (device == nullptr) return -1;
    try {
        // A buffer count already configured for the stream is kept. Otherwise the default goes by
        // index: stream 3 gets 64, stream 4 gets 4. It is set before open() is called below.
        if (device->isUsingTavrinTL() && !m_config->hasNumBuffersForStream(QString::fromUtf8(info.streamId)))
            m_config->setNumBuffersForStream(info.streamId, info.streamIndex < 4 ? 64 : 4);
        // A stream that is already open stops here, so a repeated call does not add a second page
        // for it.
        if (stream == nullptr || stream->isOpen()) return 0;
        stream->open();
        if (auto* current = static_cast<FeatureTreeWidget*>(currentFeatureTree()))
            current->updateFeature(QStringLiteral("TransportLayerControl"));
        FeatureTreeWidget* tree = createFeatureTreeWidget(stream, false, device->VYX::Camera::nativeHandle());
        QPointer<FeatureTreeWidget> page(tree);
        // The direct connection deletes the page before the onClosing emit returns, so the tree
        // does not outlive that step of the stream's closing. The QPointer turns null if the page
        // was deleted some other way first.
        const QMetaObject::Connection closing = connect(
            stream, &ModuleQt::onClosing, tree,
            [page] {
                if (page) {
                    page->close();
                    delete page.data();
                }
            },
            Qt::DirectConnection);
        connect(tree, &QObject::destroyed, stream, [closing] { QObject::disconnect(closing); },
                Qt::DirectConnection);
        if (QTabWidget* tab = findDeviceFeatureTab(device)) tab->addTab(tree, QStringLiteral("Data Stream"));
    } catch (const VYX::GenericException& e) {
        qCritical().noquote() << QString::fromLocal8Bit(e.what());
    }
    return 0;
}

void MarloMainWindow::onTabWidgetIndexChanged(int /*index*/) {
    guarded("MarloMainWindow::onTabWidgetIndexChanged", [this] {
        // sender() is only set while a signal is being delivered; a plain call of this method
        // finds no tab and does nothing.
        auto* tab = qobject_cast<QTabWidget*>(sender());
        if (tab == nullptr) return;
        // Must be read before m_currentFeatureTab is overwritten on the next line, or the page
        // being left could not be found. An index out of range gives null, and then nothing is
        // disconnected.
        auto* previous = qobject_cast<FeatureTreeWidget*>(tab->widget(m_currentFeatureTab));
        m_currentFeatureTab = tab->currentIndex();
        auto* current = qobject_cast<FeatureTreeWidget*>(tab->currentWidget());
        if (current == nullptr || m_searchLineEdit == nullptr) return;
        if (previous != nullptr) {
            disconnect(m_searchLineEdit, &SearchLineEdit::searchWordEntered, previous,
                       &FeatureTreeWidget::setSearchWordInModel);
            disconnect(previous, &FeatureTreeWidget::treeViewExpansionChanged, this,
                       &MarloMainWindow::ontreeViewExpansionChanged);
        }
        // UniqueConnection keeps a page that is already connected from receiving each search word
        // twice. It works with member function pointers but not with lambdas.
        connect(m_searchLineEdit, &SearchLineEdit::searchWordEntered, current, &FeatureTreeWidget::setSearchWordInModel,
                Qt::UniqueConnection);
        connect(current, &FeatureTreeWidget::treeViewExpansionChanged, this,
                &MarloMainWindow::ontreeViewExpansionChanged, Qt::UniqueConnection);
        // A page switch does not edit the text, so the field would stay silent. The signal is
        // repeated by hand, after the connections above, so that the new page is already
        // listening.
        emit m_searchLineEdit->textChanged(m_searchLineEdit->text());
    });
}

void MarloMainWindow::ontreeViewExpansionChanged(bool expanded) {
    QPushButton* button = m_ui->collapseFeatureTree_btn;
    // Icon and tooltip show what the next click will do, not the present state: an expanded tree
    // offers the minus.
    button->setIcon(QIcon(expanded ? QStringLiteral(":/minus.png") : QStringLiteral(":/plus.png")));
    button->setToolTip(expanded ? QStringLiteral("Collapse All") : QStringLiteral("Expand All"));
}

void MarloMainWindow::onFeatureTreePushButtonClicked() {
    guarded("MarloMainWindow::onFeatureTreePushButtonClicked", [this] {
        if (auto* tree = static_cast<FeatureTreeWidget*>(currentFeatureTree())) tree->collapseOrExpandAll();
    });
}

void MarloMainWindow::onFTRefreshClicked() {
    guarded("MarloMainWindow::onFTRefreshClicked", [this] { refreshCurrentFeatureTree(); });
}

// Takes out the camera's pages, including data stream pages, which carry the same handle. The
// camera's own QTabWidget stays in place.
void MarloMainWindow::removeDeviceFeatureTreeTabs(Marlo::IDevice* device) {
    if (device == nullptr) return;
    QTabWidget* tab = findDeviceFeatureTab(device);
    if (tab == nullptr) return;
    const QString handle = handleText(device->VYX::Camera::nativeHandle());
    // Runs backwards because removeTab shifts later pages down, which would make a forward loop
    // skip one.
    for (int i = tab->count() - 1; i >= 0; --i) {
        auto* tree = qobject_cast<FeatureTreeWidget*>(tab->widget(i));
        if (tree == nullptr || !tree->objectName().contains(handle)) continue;
        tab->removeTab(i);
        // removeTab does not delete the page. close() on a WA_DeleteOnClose widget only schedules
        // its deletion, so the explicit delete makes it happen now and cancels the scheduled one.
        tree->close();
        delete tree;
    }
}

void MarloMainWindow::removeAllFeatureTreeTabs() {
    QTabWidget* tabs = m_ui->featureTreeTabWidget;
    if (auto* tree = static_cast<FeatureTreeWidget*>(currentFeatureTree()); tree != nullptr && m_searchLineEdit) {
        disconnect(m_searchLineEdit, &SearchLineEdit::searchWordEntered, tree,
                   &FeatureTreeWidget::setSearchWordInModel);
        disconnect(tree, &FeatureTreeWidget::treeViewExpansionChanged, this,
                   &MarloMainWindow::ontreeViewExpansionChanged);
        // A lambda cannot be named in a disconnect, so the null slot drops every connection from
        // this signal to the window.
        disconnect(tree, &FeatureTreeWidget::setDataFailed, this, nullptr);
        disconnect(tree, &FeatureTreeWidget::userSetLoadResultSent, this, nullptr);
    }
    while (tabs->count() > 0) {
        QWidget* page = tabs->widget(0);
        if (auto* tab = qobject_cast<QTabWidget*>(page)) {
            // The remaining pages move down after each removal, so index 0 is always the next one.
            while (tab->count() > 0) {
                QWidget* tree = tab->widget(0);
                tab->removeTab(0);
                tree->close();
                delete tree;
            }
        }
        tabs->removeTab(0);
        page->close();
        delete page;
    }
    // Emptying a tab emits currentChanged with no current page, which can leave -1 here. Zero
    // matches the first page that a newly built tab shows.
    m_currentFeatureTab = 0;
}

// ---- feature dump ----

void MarloMainWindow::saveFeaturesToTXT(Marlo::IDevice* device, QString filePath) {
    guarded("MarloMainWindow::saveFeaturesToTXT", [&] {
        if (device == nullptr) return;
        // Written beside the target and renamed: an old, longer file is replaced whole and
        // a failed dump leaves it as it was.
        QSaveFile file(filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            emit sWriteLog(QStringLiteral("[ERROR] - Couldn't create the file"), true);
            return;
        }
        const vyxHandle handle = device->VYX::Camera::nativeHandle();
        const int level = m_config->getFeatureVisibilityLevel();
        auto record = std::make_unique<vyxFeatureParameter>();
        // Writable features the user's level shows (developer features always).
        auto listed = [&](const char* name) {
            *record = vyxFeatureParameter{};
            // A feature whose query fails is left out of the dump without stopping it.
            if (VYX::vyx().getFeatureParameter(handle, name, record.get(), VYX::VYX_DEVICE_MODULE) != 0) return false;
            const int visibility = record->visibility;
            // The value 4 passes whatever the level: at level 1, a visibility of 2 is dropped
            // while 4 is kept.
            const bool visible =
                visibility != VYX::VYX_VISIBILITY_INVISIBLE && (visibility == 4 || visibility <= level);
            return visible &&
                   (record->accessMode == VYX_ACCESS_READ_WRITE || record->accessMode == VYX_ACCESS_WRITE_ONLY);
        };
        QTextStream out(&file);
        // A std::function, because the lambda has to call itself. It goes depth first, so each
        // name is followed by the listed features beneath it.
        std::function<void(const QByteArray&, int)> walk = [&](const QByteArray& node, int depth) {
            // Root is walked at depth 0, so names down to 65 levels below it can still be written.
            if (depth > 64) return;  // a description looping back into itself
            for (std::uint32_t index = 0;; ++index) {
                char name[256] = {};
                std::uint32_t type = 0;
                // Any non-zero result ends this node's children; a feature without children stops
                // at index 0.
                if (VYX::vyx().iterateFeatureTree(handle, node.constData(), index, name, sizeof(name), &type,
                                                  VYX::VYX_DEVICE_MODULE) != 0)
                    break;
                name[sizeof(name) - 1] = '\0';
                // The filter decides only whether the name is written. The walk goes on below it
                // either way, so a category that is not listed still yields its features. A
                // feature reached by two paths is written twice.
                if (listed(name)) out << name << '\n';
                walk(QByteArray(name), depth + 1);
            }
        };
        walk(QByteArrayLiteral("Root"), 0);
        // Empties the stream's own buffer into the file; without it the end of the list could be
        // missing from what commit() renames. An exception before this point skips the commit, and
        // QSaveFile then discards the temporary file.
        out.flush();
        if (!file.commit()) emit sWriteLog(QStringLiteral("[ERROR] - Couldn't create the file"), true);
    });
}

void MarloMainWindow::onSaveFeatures(Marlo::IDevice* device) {
    guarded("MarloMainWindow::onSaveFeatures", [&] {
        const QString path = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Enter a file path"));
        // A cancelled dialog returns an empty path.
        if (path.isEmpty()) return;
        saveFeaturesToTXT(device, path);
    });
}

// ---- user-set results ----

void MarloMainWindow::showUserSetResult(Marlo::IDevice* device, bool save, std::int32_t error) {
    QString name;
    try {
        auto record = std::make_unique<vyxFeatureParameter>();
        // Asks for the selector's present value when the result arrives. If the call returns an
        // error code the name stays empty and the box is still shown.
        if (VYX::vyx().getFeatureEnum(device->VYX::Camera::nativeHandle(), "UserSetSelector", record.get(),
                                      VYX::VYX_DEVICE_MODULE) == 0) {
            record->stringValue[sizeof(record->stringValue) - 1] = '\0';
            name = QString::fromUtf8(record->stringValue);
        }
    } catch (const VYX::GenericException& e) {
        // When the query throws, the result is only logged and no box appears. The tags are fixed
        // text that does not contain this method's name, so search the log for them as written
        // here.
        BLOG_ERROR_TAG(save ? "MarloMainWindow::onCameraOpenTaskFinished::<lambda_3>::operator ()"
                            : "MarloMainWindow::onCameraOpenTaskFinished::<lambda_2>::operator ()")
            << (save ? "Error in displaying the state of user set save command: Error- "
                     : "Error in displaying the state of user set load command: Error- ")
            << e.getErrorCode();
        return;
    }
    const QString title = userSetResultTitle(save, error);
    const QString text = userSetResultText(save, error, name);
    if (error == 0)
        QMessageBox::information(this, title, text, QMessageBox::Ok);
    else
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
}
