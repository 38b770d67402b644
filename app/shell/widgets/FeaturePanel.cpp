/*
 * Builds and runs the feature pages of the window: an outer tab per camera and in it one
 * FeatureTreeWidget per module. addCamera creates them, openStream adds a page for a data stream
 * it opens, and two removal methods take pages down. They are found again by text in their object
 * names, the serial number for a camera's tab and the native handle for a tree. Search and
 * expansion signals follow the page in front, switched over by onTabWidgetIndexChanged. The
 * visibility level is kept in m_config, from which new trees, refreshes and the feature dump take
 * it.
 */
#include "shell/FeaturePanel.h"

#include <functional>
#include <utility>

#include <QAction>
#include <QComboBox>
#include <QIcon>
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
#include "shell/MessageLog.h"
#include "shell/ObjectNames.h"

namespace brindle::shell {

namespace {

QString handleText(vyxHandle handle) { return QString::number(handle); }

QString serialOf(Marlo::IDevice* device) { return QString::fromUtf8(device->getDeviceInfo().serialNumber); }

// The box title and text for a user-set load (`save` false) or save result of the named set.
QString userSetResultTitle(bool save, std::int32_t error) {
    if (save)
        return error == 0 ? QStringLiteral("Saving User Set is succeeded")
                          : QStringLiteral("Saving User Set is failed.");
    return error == 0 ? QStringLiteral("Setting User Set is succeeded") : QStringLiteral("Setting User Set is failed.");
}

QString userSetResultText(bool save, std::int32_t error, const QString& name) {
    const QString quoted = QStringLiteral("\"") + name + QStringLiteral("\".");
    if (error == 0) {
        return (save ? QStringLiteral("Successfully saved the current settings to user set - ")
                     : QStringLiteral("Successfully set the user set - ")) +
               quoted;
    }
    // The buffer starts zeroed and its last byte is set again after the call, so the text ends
    // within the 50 bytes whether the call fills it or writes nothing.
    char description[50] = {};
    VYX::vyx().getErrorDescription(error, description, sizeof(description));
    description[sizeof(description) - 1] = '\0';
    return (save ? QStringLiteral("Failed to save current settings to user set - ")
                 : QStringLiteral("Failed to set the user set - ")) +
           quoted + QStringLiteral(" \nError Description: ") + QString::fromUtf8(description) + QStringLiteral(".");
}

}  // namespace

FeaturePanel::FeaturePanel(Widgets widgets, MessageLog& log, ShellServices services, std::shared_ptr<ConfigData> config)
    : m_widgets(widgets),
      m_log(log),
      m_services(ShellServices::completed(std::move(services))),
      m_config(std::move(config)) {
    connectActions();
}

FeaturePanel::~FeaturePanel() = default;

void FeaturePanel::connectActions() {
    connect(m_widgets.refreshAction, &QAction::triggered, m_widgets.refresh, &QPushButton::click);
    connect(m_widgets.level, &QComboBox::currentIndexChanged, this, &FeaturePanel::setUserLevel);
    connect(m_widgets.refresh, &QPushButton::clicked, this, &FeaturePanel::refresh);
    connect(m_widgets.collapse, &QPushButton::clicked, this, &FeaturePanel::collapseOrExpand);
    for (int level = 1; level <= 4; ++level) {
        connect(m_widgets.levels[level - 1], &QAction::triggered, this, [this, level] {
            setUserLevel(level);
            // setUserLevel returns early when the level is already stored; this line brings the
            // box into step in that case too. Level 1 belongs to levels[0], level 4 to levels[3].
            m_widgets.level->setCurrentIndex(level);
        });
    }
    connect(m_widgets.searchAction, &QAction::triggered, m_widgets.search, [this] { m_widgets.search->setFocus(); });
}

// ---- trees ----

FeatureTreeWidget* FeaturePanel::createFeatureTreeWidget(ModuleQt* module, bool readOnly, vyxHandle handle) {
    const auto level = static_cast<VYX::vyxFeatureVisibility>(m_config->getFeatureVisibilityLevel());
    FeatureManagerQt* manager = module->featureManagerQt();
    auto* tree = new FeatureTreeWidget(manager, readOnly, level, m_widgets.window);
    // A manager made for this page alone lives and dies with it.
    if (manager != nullptr && manager->parent() == nullptr) manager->setParent(tree);
    // removeDeviceFeatureTreeTabs picks its pages by the handle in this name, so a changed pattern
    // has to keep it. Handle 7 gives 7_treeView.
    tree->setObjectName(handleText(handle) + QStringLiteral("_treeView"));
    tree->reset(level);
    // With this, close() asks for a deletion later; code here that needs the page gone at once
    // deletes it right after closing, which also drops the pending request.
    tree->setAttribute(Qt::WA_DeleteOnClose);
    return tree;
}

void FeaturePanel::addCamera(Marlo::IDevice* device) {
    // This one handle names all the camera's pages, those of the interface and system modules too,
    // so that they can be removed together.
    const vyxHandle handle = device->VYX::Camera::nativeHandle();
    ModuleQt* interfaceModule = device->parentModule();
    ModuleQt* systemModule = interfaceModule != nullptr ? interfaceModule->parentModule() : nullptr;
    ModuleQt* const modules[] = {device, interfaceModule, systemModule, device->localDevice()};
    std::vector<std::pair<FeatureTreeWidget*, QString>> pages;
    for (ModuleQt* module : modules) {
        // The device comes first and so is the page in front once the tab is filled. A missing
        // parent or local device just gets no page.
        if (module != nullptr) pages.emplace_back(createFeatureTreeWidget(module, false, handle), module->typeName());
    }

    const vyxDeviceInfo info = device->getDeviceInfo();
    const QString serial = QString::fromUtf8(info.serialNumber);
    auto* tab = new QTabWidget(m_widgets.cameras);
    tab->setObjectName(QStringLiteral("CameraFeatureTreeTab_") + serial);
    // The title takes at most 15 characters of the model: ABCDEFGHIJKLMNOPQR with serial 42 reads
    // "ABCDEFGHIJKLMNO - 42".
    m_widgets.cameras->addTab(tab, QString::fromUtf8(info.model).left(15) + QStringLiteral(" - ") + serial);
    for (const auto& [tree, title] : pages) tab->addTab(tree, title);
    // Connected after the pages are added, so filling the tab does not run
    // onTabWidgetIndexChanged; the first page gets its search and expansion connections below
    // instead.
    connect(tab, &QTabWidget::currentChanged, this, [this, tab](int) { onTabWidgetIndexChanged(tab); });

    auto* tree = qobject_cast<FeatureTreeWidget*>(tab->currentWidget());
    if (tree == nullptr || m_widgets.search == nullptr) return;
    connect(m_widgets.search, &SearchLineEdit::searchWordEntered, tree, &FeatureTreeWidget::setSearchWordInModel);
    connect(tree, &FeatureTreeWidget::treeViewExpansionChanged, this, &FeaturePanel::showExpansion);
    // Unlike the two above, the connections from here on stay with this page when another comes to
    // the front. The lambdas hold a bare device pointer, so the device must stay valid for as long
    // as the tree can emit.
    connect(tree, &FeatureTreeWidget::setDataFailed, this, [this, device] {
        Utils::displayDeviceErrorMessage(
            device, "Failed to set data",
            [this](const QString& title, const QString& text) { m_services.warning(nullptr, title, text); });
    });
    connect(tree, &FeatureTreeWidget::userSetLoadResultSent, this,
            [this, device](VYX::vyxErr error) { showUserSetResult(device, false, error); });
    connect(tree, &FeatureTreeWidget::userSetSaveResultSent, this,
            [this, device](VYX::vyxErr error) { showUserSetResult(device, true, error); });
    // Queued, so the box opens from the event loop after the tree's own call has returned, not in
    // the middle of it. Error 0 shows nothing.
    connect(
        tree, &FeatureTreeWidget::triggerDelayLinesResultSent, this,
        [this](VYX::vyxErr error, QString message) {
            if (error != 0)
                m_services.warning(m_widgets.window, QStringLiteral("Failed to set trigger delay lines."), message);
        },
        Qt::QueuedConnection);
    connect(
        tree, &FeatureTreeWidget::ledFlashEnableResultSent, this,
        [this](VYX::vyxErr error, QString message) {
            if (error != 0)
                m_services.warning(m_widgets.window, QStringLiteral("Failed to enable led flash."), message);
        },
        Qt::QueuedConnection);
}

QTabWidget* FeaturePanel::cameraTab(Marlo::IDevice* device) const {
    if (device == nullptr) return nullptr;
    const QString serial = serialOf(device);
    QTabWidget* tabs = m_widgets.cameras;
    // Goes from the last tab back: removeDeviceFeatureTreeTabs leaves the emptied camera tab in
    // place, so a camera added again can have two tabs of the same name, and this finds the later
    // one.
    for (int i = tabs->count() - 1; i >= 0; --i) {
        auto* tab = qobject_cast<QTabWidget*>(tabs->widget(i));
        if (tab != nullptr && tab->objectName().contains(serial, Qt::CaseSensitive)) return tab;
    }
    return nullptr;
}

int FeaturePanel::openStream(Marlo::IDevice* device, const vyxDataStreamInfo& info, DataStreamQt* stream) {
    // The result tells only whether a device was given: 0 also stands for a stream already open
    // and for a GenericException, which is logged below.
    if (device == nullptr) return -1;
    try {
        // Only a stream without a stored count gets a default: indexes 0 to 3 get 64 buffers,
        // index 4 and up get 4. This comes before the test of the stream, so it also happens for
        // one that is null or already open.
        if (device->isUsingTavrinTL() && !m_config->hasNumBuffersForStream(QString::fromUtf8(info.streamId)))
            m_config->setNumBuffersForStream(info.streamId, info.streamIndex < 4 ? 64 : 4);
        if (stream == nullptr || stream->isOpen()) return 0;
        stream->open();
        if (FeatureTreeWidget* current = currentTree()) current->updateFeature(QStringLiteral("TransportLayerControl"));
        FeatureTreeWidget* tree = createFeatureTreeWidget(stream, false, device->VYX::Camera::nativeHandle());
        QPointer<FeatureTreeWidget> page(tree);
        // Direct, so the page is gone before the onClosing emission returns; a queued call would
        // leave a tree on a stream that is closing. The QPointer covers a page that was deleted
        // earlier.
        const QMetaObject::Connection closing = connect(
            stream, &ModuleQt::onClosing, tree,
            [page] {
                if (page) {
                    page->close();
                    delete page.data();
                }
            },
            Qt::DirectConnection);
        // The other direction: when the page goes first, the closing connection is cut, so a later
        // close of the stream has nothing left to call.
        connect(
            tree, &QObject::destroyed, stream, [closing] { QObject::disconnect(closing); }, Qt::DirectConnection);
        if (QTabWidget* tab = cameraTab(device)) tab->addTab(tree, QStringLiteral("Data Stream"));
    } catch (const VYX::GenericException& e) {
        BLOG_ERROR_TAG("FeaturePanel::openStream") << e.what();
    }
    return 0;
}

void FeaturePanel::onTabWidgetIndexChanged(QTabWidget* tab) {
    m_log.guarded("FeaturePanel::onTabWidgetIndexChanged", [&] {
        // The old index must be used before it is overwritten: on a switch from page 0 to page 2,
        // widget(0) is the previous page and then 2 is stored. An index without a page gives null,
        // and nothing is disconnected.
        auto* previous = qobject_cast<FeatureTreeWidget*>(tab->widget(m_currentFeatureTab));
        m_currentFeatureTab = tab->currentIndex();
        auto* current = qobject_cast<FeatureTreeWidget*>(tab->currentWidget());
        SearchLineEdit* search = m_widgets.search;
        if (current == nullptr || search == nullptr) return;
        if (previous != nullptr) {
            disconnect(search, &SearchLineEdit::searchWordEntered, previous, &FeatureTreeWidget::setSearchWordInModel);
            disconnect(previous, &FeatureTreeWidget::treeViewExpansionChanged, this, &FeaturePanel::showExpansion);
        }
        connect(search, &SearchLineEdit::searchWordEntered, current, &FeatureTreeWidget::setSearchWordInModel,
                Qt::UniqueConnection);
        connect(current, &FeatureTreeWidget::treeViewExpansionChanged, this, &FeaturePanel::showExpansion,
                Qt::UniqueConnection);
        // Sends the search text out again although it did not change, now for the new page; this
        // is why the connections above have to come first.
        emit search->textChanged(search->text());
    });
}

void FeaturePanel::removeDeviceFeatureTreeTabs(Marlo::IDevice* device) {
    if (device == nullptr) return;
    QTabWidget* tab = cameraTab(device);
    if (tab == nullptr) return;
    const QString handle = handleText(device->VYX::Camera::nativeHandle());
    // Runs backwards because removeTab moves the later pages down by one, and a forward loop would
    // skip the next. removeTab only detaches a page, hence the delete.
    for (int i = tab->count() - 1; i >= 0; --i) {
        auto* tree = qobject_cast<FeatureTreeWidget*>(tab->widget(i));
        if (tree == nullptr || !tree->objectName().contains(handle)) continue;
        tab->removeTab(i);
        tree->close();
        delete tree;
    }
}

void FeaturePanel::removeAllFeatureTreeTabs() {
    QTabWidget* tabs = m_widgets.cameras;
    if (FeatureTreeWidget* tree = currentTree(); tree != nullptr && m_widgets.search) {
        disconnect(m_widgets.search, &SearchLineEdit::searchWordEntered, tree,
                   &FeatureTreeWidget::setSearchWordInModel);
        disconnect(tree, &FeatureTreeWidget::treeViewExpansionChanged, this, &FeaturePanel::showExpansion);
        disconnect(tree, &FeatureTreeWidget::setDataFailed, this, nullptr);
        disconnect(tree, &FeatureTreeWidget::userSetLoadResultSent, this, nullptr);
    }
    while (tabs->count() > 0) {
        QWidget* page = tabs->widget(0);
        if (auto* tab = qobject_cast<QTabWidget*>(page)) {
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
    // Page switches during the removal may have moved this index; the next camera's tab starts at
    // its first page.
    m_currentFeatureTab = 0;
}

// ---- the tree in front ----

FeatureTreeWidget* FeaturePanel::currentTree() const {
    // Null when there is no camera tab or the page in front is not a tree; callers must test for
    // it.
    auto* tabs = qobject_cast<QTabWidget*>(m_widgets.cameras->currentWidget());
    return tabs != nullptr ? qobject_cast<FeatureTreeWidget*>(tabs->currentWidget()) : nullptr;
}

void FeaturePanel::resetCurrent(int level) {
    if (FeatureTreeWidget* tree = currentTree()) tree->reset(static_cast<VYX::vyxFeatureVisibility>(level));
}

void FeaturePanel::refreshCurrent() {
    if (FeatureTreeWidget* tree = currentTree()) {
        tree->reset(static_cast<VYX::vyxFeatureVisibility>(m_config->getFeatureVisibilityLevel()));
        emit m_widgets.search->textChanged(m_widgets.search->text());
    } else {
        m_log.announce(QStringLiteral("[WARNING]: Tree Widget is not present to refresh features."));
    }
}

void FeaturePanel::refresh() {
    m_log.guarded("FeaturePanel::refresh", [this] { refreshCurrent(); });
}

void FeaturePanel::collapseOrExpand() {
    m_log.guarded("FeaturePanel::collapseOrExpand", [this] {
        if (FeatureTreeWidget* tree = currentTree()) tree->collapseOrExpandAll();
    });
}

void FeaturePanel::showExpansion(bool expanded) {
    QPushButton* button = m_widgets.collapse;
    button->setIcon(QIcon(expanded ? QStringLiteral(":/minus.png") : QStringLiteral(":/plus.png")));
    button->setToolTip(expanded ? QStringLiteral("Collapse All") : QStringLiteral("Expand All"));
}

// ---- user levels ----

void FeaturePanel::setUserLevel(int level) {
    m_log.guarded("FeaturePanel::setUserLevel", [&] {
        const int stored = m_config->getFeatureVisibilityLevel();
        // Level 0 is not stored: the box goes back to the stored level. That change calls
        // setUserLevel again, and the nested call ends at the equality test below.
        if (level == 0) {
            m_widgets.level->setCurrentIndex(stored);
            return;
        }
        if (level == stored) return;
        // Storing before marking stops the recursion. With 2 stored and 3 chosen from the menu,
        // markUserLevel moves the box to 3, the box calls setUserLevel(3), and that call returns
        // because 3 is already stored. The tree is reset once.
        m_config->setFeatureVisibilityLevel(level);
        markUserLevel(level);
        resetCurrent(level);
    });
}

void FeaturePanel::markUserLevel(int level) {
    for (QAction* action : m_widgets.levels) action->setIcon(QIcon());
    // Level 3 marks levels[2]; a value outside 1 to 4 marks levels[1].
    QAction* marked = (level >= 1 && level <= 4) ? m_widgets.levels[level - 1] : m_widgets.levels[1];
    marked->setIcon(QIcon(QString::fromUtf8(kCheckmarkIcon)));
    m_widgets.level->setCurrentIndex(level);
}

// ---- feature dump ----

void FeaturePanel::saveFeatures(Marlo::IDevice* device, const QString& filePath) {
    m_log.guarded("FeaturePanel::saveFeatures", [&] {
        if (device == nullptr) return;
        // Written beside the target and renamed: an old, longer file is replaced whole and
        // a failed dump leaves it as it was.
        QSaveFile file(filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_log.announce(QStringLiteral("[ERROR] - Couldn't create the file"));
            return;
        }
        const vyxHandle handle = device->VYX::Camera::nativeHandle();
        const int level = m_config->getFeatureVisibilityLevel();
        auto record = std::make_unique<vyxFeatureParameter>();
        // Writable features the user's level shows (developer features always).
        auto listed = [&](const char* name) {
            *record = vyxFeatureParameter{};
            // One record serves all features and is cleared before each query, so nothing carries
            // over from the one before. A feature whose query fails is left out.
            if (VYX::vyx().getFeatureParameter(handle, name, record.get(), VYX::VYX_DEVICE_MODULE) != 0) return false;
            const int visibility = record->visibility;
            // At level 2, visibility 1 and 2 pass, 3 does not, and 4 passes whatever the level.
            const bool visible =
                visibility != VYX::VYX_VISIBILITY_INVISIBLE && (visibility == 4 || visibility <= level);
            return visible &&
                   (record->accessMode == VYX_ACCESS_READ_WRITE || record->accessMode == VYX_ACCESS_WRITE_ONLY);
        };
        QTextStream out(&file);
        // A std::function because the lambda has to call itself by name. A node is written before
        // its children, so the file follows the tree's order.
        std::function<void(const QByteArray&, int)> walk = [&](const QByteArray& node, int depth) {
            if (depth > 64) return;  // a description looping back into itself
            // No child count is asked for: the index climbs until the call returns nonzero, which
            // for a leaf happens at index 0.
            for (std::uint32_t index = 0;; ++index) {
                char name[256] = {};
                std::uint32_t type = 0;
                if (VYX::vyx().iterateFeatureTree(handle, node.constData(), index, name, sizeof(name), &type,
                                                  VYX::VYX_DEVICE_MODULE) != 0)
                    break;
                name[sizeof(name) - 1] = '\0';
                if (listed(name)) out << name << '\n';
                // Goes down below names that were not listed too, since a node that is not
                // writable itself can have writable features under it.
                walk(QByteArray(name), depth + 1);
            }
        };
        walk(QByteArrayLiteral("Root"), 0);
        // QTextStream keeps text in its own buffer; without this, commit() could put the file in
        // place before the last names reached it.
        out.flush();
        if (!file.commit()) m_log.announce(QStringLiteral("[ERROR] - Couldn't create the file"));
    });
}

void FeaturePanel::askAndSaveFeatures(Marlo::IDevice* device) {
    m_log.guarded("FeaturePanel::askAndSaveFeatures", [&] {
        const QString path =
            m_services.saveFileName(nullptr, QStringLiteral("Enter a file path"), QString(), QString());
        if (path.isEmpty()) return;
        saveFeatures(device, path);
    });
}

// ---- user-set results ----

void FeaturePanel::showUserSetResult(Marlo::IDevice* device, bool save, std::int32_t error) {
    QString name;
    try {
        auto record = std::make_unique<vyxFeatureParameter>();
        // The set's name is read from the device now, as the signal brings only the error. If this
        // call returns an error, the name stays empty and the box still opens; if it throws
        // GenericException, that is logged and no box opens.
        if (VYX::vyx().getFeatureEnum(device->VYX::Camera::nativeHandle(), "UserSetSelector", record.get(),
                                      VYX::VYX_DEVICE_MODULE) == 0) {
            record->stringValue[sizeof(record->stringValue) - 1] = '\0';
            name = QString::fromUtf8(record->stringValue);
        }
    } catch (const VYX::GenericException& e) {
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
        m_services.information(m_widgets.window, title, text);
    else
        m_services.warning(m_widgets.window, title, text);
}

}  // namespace brindle::shell
