/*
 * Finds cameras in a background run and lets the user tick and open them. runDiscovery passes the
 * producer paths to DiscoveryBackground; reports reach updateDeviceTree as queued signals, which
 * adds or refreshes rows during the run and prunes them after the final report. The tree holds
 * transport layer rows with camera rows beneath them, plus warning rows, told apart by the data in
 * column 1. m_checkedDevices mirrors the tick boxes by library index, so it is rebuilt when rows
 * or indexes change. One single-shot timer starts both the first run and the continuous ones.
 */
#include "panels/DiscoveryDlg.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimerEvent>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include <brindle/log/log.h>

#include "model/VyxCalls.h"
#include "panels/DeviceAddress.h"
#include "panels/DiscoveryBackground.h"
#include "panels/DiscoverySetup.h"
#include "panels/ForceIP.h"
#include "panels/ObjectNames.h"
#include "panels/ProducerListData.h"
#include "panels/ProducerListDialog.h"
#include "panels/ProgressSignal.h"
#include "ui_DiscoveryDlg.h"

namespace names = brindle::panels::names;

namespace {

// One past the titled columns 0 to 6. Camera rows keep their index in the library's list here as
// text, and indexOf reads it back for getDeviceInfo.
constexpr int kIndexColumn = 7;
constexpr int kMaxCheckedDevices = 4;
// These two codes get their own message in checkRealTimeProducers and the extra button in
// addProducerErrorRow.
constexpr VYX::vyxErr kNoKitharaCpus = static_cast<VYX::vyxErr>(0xF0FFFC17u);
constexpr VYX::vyxErr kHypervisorOn = static_cast<VYX::vyxErr>(0xF0FFFC18u);
// Marks producer warning rows, which the pruning after a run leaves in place.
constexpr int kWarningRole = Qt::UserRole + 1;
// The record of a camera found but not supported; such a row is greyed and never opened.
constexpr int kUnsupportedRole = Qt::UserRole + 2;
// Bounds the walk over the library's list of unsupported cameras.
constexpr std::uint32_t kMaxUnsupportedDevices = 256;

// The length is bounded by the field size, so a field filled to its last byte without a terminator
// is not read past its end.
QString text(const char* field, std::size_t size) { return QString::fromUtf8(field, qstrnlen(field, size)); }

// A macro because sizeof must see the array member itself. It works only for char arrays; for a
// pointer member it would give the size of the pointer.
#define FIELD(record, name) text((record).name, sizeof((record).name))

// Column 1 uses Qt::UserRole for different things: supported camera rows store the device record,
// transport layer rows their ID and warning rows the producer path. Only the record converts, so
// this picks out the supported cameras.
bool hasRecord(const QTreeWidgetItem* row) { return row->data(1, Qt::UserRole).canConvert<vyxDeviceInfo>(); }

vyxDeviceInfo recordOf(const QTreeWidgetItem* row) { return row->data(1, Qt::UserRole).value<vyxDeviceInfo>(); }

// QFileInfo compares the files the paths refer to, so two spellings of one path can match where a
// string comparison would not.
bool sameFile(const QString& a, const QString& b) { return QFileInfo(a) == QFileInfo(b); }

bool isWarningRow(const QTreeWidgetItem* row) { return row->data(1, kWarningRole).toBool(); }

bool isUnsupportedRow(const QTreeWidgetItem* row) { return row->data(1, kUnsupportedRole).canConvert<vyxDeviceInfo>(); }

// One camera: the same device ID and interface behind the same producer file.
bool sameDevice(const vyxDeviceInfo& a, const vyxDeviceInfo& b) {
    return FIELD(a, deviceID) == FIELD(b, deviceID) && sameFile(FIELD(a, tlPathName), FIELD(b, tlPathName)) &&
           FIELD(a, interfaceID) == FIELD(b, interfaceID);
}

// A row without index text gives 0, which is also the index of the first camera, so callers check
// the kind of row first.
int indexOf(const QTreeWidgetItem* row) { return row->text(kIndexColumn).toInt(); }

}  // namespace

DiscoveryDlg::DiscoveryDlg(QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::DiscoveryDlg>()),
      m_background(std::make_shared<DiscoveryBackground>()) {
    brindle::panels::initializeDiscovery();
    m_ui->setupUi(this);
    m_ui->openButton->setText(QStringLiteral("OK"));
    connectSignals();

    QTreeWidget* tree = m_ui->discoveryWidget;
    tree->setColumnCount(7);
    tree->setHeaderLabels({QStringLiteral("Selected Device"), QStringLiteral("Transport Layer and its Device"),
                           QStringLiteral("Description"), QStringLiteral("IP Address"), QStringLiteral("MAC Address"),
                           QStringLiteral("Model"), QStringLiteral("Vendor")});
    // Widths are set for columns 0 to 4 only; fitUnsizedColumns sizes 5 and 6 to their contents
    // once rows exist.
    const int widths[] = {120, 300, 200, 110, 130};
    for (int c = 0; c < 5; ++c) tree->setColumnWidth(c, widths[c]);
    tree->setColumnHidden(kIndexColumn, true);
    tree->setColumnHidden(3, true);
    tree->setColumnHidden(4, true);
    tree->clear();

    m_ui->openButton->setEnabled(false);
    m_ui->discoveryLabel->setText(names::kPressDiscoverText);
    m_ui->continuousCheckBox->setChecked(false);
    m_ui->exclusiveRadioButton->setChecked(true);
    m_ui->statusProgressBar->setRange(0, 100);
    m_ui->statusProgressBar->setValue(0);
    m_ui->timeoutEdit->setValue(400);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        // setStyle does not take ownership, so the label is made the parent and the style is
        // deleted with it.
        fusion->setParent(m_ui->ignoreSubnet_label);
        m_ui->ignoreSubnet_label->setStyle(fusion);
    }
    m_ui->ignoreSubnetCheckBox->setEnabled(isIgnoreSubnetSupported());
}

DiscoveryDlg::~DiscoveryDlg() {
    stopTimer();
    m_checkedDevices.clear();
    m_producerData.reset();
    m_background.reset();  // waits for a running discovery
}

void DiscoveryDlg::connectSignals() {
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // A manual run starts from an empty tree, which also drops the warning rows so that the
    // producers are checked afresh. Rebuilding from the empty tree clears m_checkedDevices.
    connect(m_ui->discoveryButton, &QPushButton::clicked, this, [this] {
        m_ui->discoveryWidget->clear();
        rebuildCheckedDevices();
        runDiscovery();
    });
    // Ticked cameras take precedence; the selected row is opened only if that yields nothing. The
    // dialog is accepted either way.
    connect(m_ui->openButton, &QPushButton::clicked, this, [this] {
        if (!openCheckedDevices()) openDevice(selectedDeviceIndex());
        accept();
    });
    connect(m_ui->discoveryWidget, &QTreeWidget::itemSelectionChanged, this,
            [this] { updateControls(selectedDeviceIndex()); });
    connect(m_ui->discoveryWidget, &QTreeWidget::itemChanged, this, &DiscoveryDlg::onItemChanged);
    connect(m_ui->discoveryWidget, &QTreeWidget::itemDoubleClicked, this, &DiscoveryDlg::onItemDoubleClicked);
    connect(m_ui->continuousCheckBox, &QCheckBox::clicked, this, &DiscoveryDlg::onContinuousClicked);
    connect(m_ui->ignoreSubnetCheckBox, &QCheckBox::clicked, this,
            [](bool checked) { VYX::vyx().setIgnoreSubnetEnabled(checked); });
    connect(m_ui->pBForceIp, &QPushButton::clicked, this, &DiscoveryDlg::on_pBForceIp_clicked);
    connect(m_ui->selectTLProducer, &QPushButton::clicked, this, &DiscoveryDlg::on_selectTLProducer_clicked);
    // Queued, so updateDeviceTree runs in the dialog's own thread even when the report is emitted
    // from another one; widgets may be touched only there.
    connect(&ProgressSignal::instance(), &ProgressSignal::sendUpdateProgress, this, &DiscoveryDlg::updateDeviceTree,
            Qt::QueuedConnection);
}

void DiscoveryDlg::SetStatusProgressBar(int cnt) { m_ui->statusProgressBar->setValue(cnt); }

// The first discovery starts 100 ms after the dialog is shown, which lets the window appear first.
// The button is disabled meanwhile so that the user cannot start a run of their own.
void DiscoveryDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_ui->discoveryButton->setEnabled(false);
    startTimer(100);
}

void DiscoveryDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timerId) {
        QDialog::timerEvent(event);
        return;
    }
    // Qt timers repeat, so this one is stopped before the run to make it fire once. In continuous
    // mode the final report starts it again, and the pause is counted from the end of a run.
    stopTimer();
    runDiscovery();
}

// Hides QObject::startTimer, hence the qualified call below. A pending timer is stopped first, so
// the dialog has at most one. Qt returns 0 on failure, which leaves m_timerActive false.
void DiscoveryDlg::startTimer(int ms) {
    stopTimer();
    m_timerId = QObject::startTimer(ms, Qt::CoarseTimer);
    m_timerActive = m_timerId != 0;
}

void DiscoveryDlg::stopTimer() {
    if (m_timerActive) killTimer(m_timerId);
    m_timerActive = false;
    m_timerId = 0;
}

// Ticking the box starts a run after 400 ms. Unticking only stops the pending timer; a run in
// progress finishes and, with the box clear, schedules no other.
void DiscoveryDlg::onContinuousClicked(bool checked) {
    if (checked) {
        startTimer(400);
    } else {
        stopTimer();
        m_ui->discoveryWidget->setFocus();
    }
}

void DiscoveryDlg::runDiscovery() {
    // A request during a run is dropped, not queued. A continuous timer that fires meanwhile loses
    // nothing, because the final report schedules the next run.
    if (m_background->isRunning()) return;
    if (!m_producerData) m_producerData = std::make_shared<ProducerListData>(ProducerListData::createFromLibrary());
    m_ui->ignoreSubnetCheckBox->setEnabled(isIgnoreSubnetSupported());
    m_timeout = m_ui->timeoutEdit->value();

    // Search folders come first, then the selected producers, each followed by a semicolon: folder
    // "a" and producer "b" give "a;b;".
    std::string paths;
    for (const std::string& folder : m_producerData->additionalSearchPaths()) paths += folder + ";";
    for (const std::string& producer : m_producerData->selectedProducerList()) paths += producer + ";";

    // A run that has ended but still counts as started must be joined before the background object
    // can start again.
    if (m_background->isStarted()) m_background->join();
    m_ui->statusProgressBar->setValue(0);
    // Both checks read m_producerData without testing it, so they must come after its creation
    // above.
    checkRealTimeProducers();
    checkEuresysProducer();
    if (m_background->start(m_timeout, &DiscoveryBackground::onDiscoveryProgress, paths)) {
        m_ui->discoveryLabel->setText(names::kRunningText);
        m_ui->discoveryButton->setEnabled(false);
    }
}

// Handles progress reports and the final one alike. While inProgress is set, cameras are only
// added or refreshed, since a partial list does not show that a camera has gone. Pruning,
// unsupported cameras, the result text and the next continuous run wait for the final report.
void DiscoveryDlg::updateDeviceTree(VYX::vyxErr code, vyxDiscoveryInfo report) {
    m_ui->statusProgressBar->setValue(static_cast<int>(report.progress));
    if (code != 0) {
        emit setError(code, names::kDiscoveryErrorTitle);
        return;
    }
    // Clamped to the size of the devices array, so a larger numDevices cannot index past it.
    const std::uint32_t count = std::min<std::uint32_t>(report.numDevices, VYX_MAX_DISCOVERED);
    QTreeWidget* tree = m_ui->discoveryWidget;
    if (count > 0 || report.inProgress) {
        tree->setFocus();
        for (std::uint32_t i = 0; i < count; ++i) addOrRefreshDevice(static_cast<int>(i), report.devices[i]);
        tree->expandAll();
        fitUnsizedColumns();
        if (report.inProgress) {
            // Refreshing may have moved cameras to other indexes, so the tick map is read again
            // from the rows even after a partial report.
            rebuildCheckedDevices();
            return;
        }
    }
    // A timer that is already pending is left alone, because startTimer would restart its wait
    // from the beginning.
    if (m_ui->continuousCheckBox->isChecked() && !m_timerActive) startTimer(2000);
    removeVanishedDevices(report);
    const int unsupported = showUnsupportedDevices();
    fitUnsizedColumns();
    // Supported cameras decide first: with none of them but 2 unsupported ones the label says so,
    // and only with neither does it report that no device was found.
    m_ui->discoveryLabel->setText(count > 0         ? QString(names::kCompleteText)
                                  : unsupported > 0 ? QString(names::kNoSupportedDeviceText)
                                                    : QString(names::kNoDeviceText));
    rebuildCheckedDevices();
    emit WriteLogD(QStringLiteral("[INFO] - Discovery"));
    emit WriteLogD(QStringLiteral("[INFO] - Found %1 cameras").arg(report.numDevices));
    if (unsupported > 0) {
        emit WriteLogD(QStringLiteral("[INFO] - Found %1 cameras that are not supported").arg(unsupported));
    }
    m_ui->discoveryButton->setEnabled(true);
}

void DiscoveryDlg::fitUnsizedColumns() {
    for (int column : {5, 6}) m_ui->discoveryWidget->resizeColumnToContents(column);
}

// Finds the top-level row that stores this transport layer's ID, or creates it, so the cameras of
// one layer share a parent. Callers block the tree's signals, because filling a new row would
// otherwise emit itemChanged.
QTreeWidgetItem* DiscoveryDlg::transportLayerRow(const vyxDeviceInfo& device) {
    QTreeWidget* tree = m_ui->discoveryWidget;
    const QString tlId = FIELD(device, tlID);
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = tree->topLevelItem(r);
        if (!isWarningRow(row) && !hasRecord(row) && row->data(1, Qt::UserRole).toString() == tlId) return row;
    }
    auto* tlRow = new QTreeWidgetItem(tree);
    tlRow->setText(1, FIELD(device, tlDisplayName));
    tlRow->setText(2, FIELD(device, tlPathName));
    tlRow->setData(1, Qt::UserRole, tlId);
    // Without this flag onItemChanged, onItemDoubleClicked and the Force-IP button turn the row
    // away, so a transport layer is not mistaken for a camera.
    tlRow->setFlags(tlRow->flags() & ~Qt::ItemIsUserCheckable);
    return tlRow;
}

// Brings the greyed rows in line with the library's list and returns the length of that list. It
// first deletes rows whose camera is no longer listed, then updates or adds a row for each entry.
int DiscoveryDlg::showUnsupportedDevices() {
    std::vector<std::pair<vyxDeviceInfo, QString>> found;
    for (std::uint32_t i = 0; i < kMaxUnsupportedDevices; ++i) {
        vyxDeviceInfo info{};
        char reason[512] = {};
        // The list has no separate count: the first index that returns an error ends it.
        if (VYX::vyx().getUnsupportedDeviceInfo(i, &info, reason, sizeof(reason)) != 0) break;
        found.emplace_back(info, text(reason, sizeof(reason)));
    }
    QTreeWidget* tree = m_ui->discoveryWidget;
    const QSignalBlocker blocker(tree);
    // Walked backwards because deleting a row shifts the ones after it; the indexes still to visit
    // stay valid.
    for (int r = tree->topLevelItemCount() - 1; r >= 0; --r) {
        QTreeWidgetItem* tlRow = tree->topLevelItem(r);
        if (isWarningRow(tlRow)) continue;
        for (int c = tlRow->childCount() - 1; c >= 0; --c) {
            QTreeWidgetItem* row = tlRow->child(c);
            if (!isUnsupportedRow(row)) continue;
            const vyxDeviceInfo stored = row->data(1, kUnsupportedRole).value<vyxDeviceInfo>();
            const bool again = std::any_of(found.begin(), found.end(),
                                           [&](const auto& entry) { return sameDevice(stored, entry.first); });
            if (!again) delete row;
        }
        if (tlRow->childCount() == 0) delete tlRow;
    }
    for (const auto& [device, reason] : found) {
        QTreeWidgetItem* tlRow = transportLayerRow(device);
        QTreeWidgetItem* row = nullptr;
        for (int c = 0; c < tlRow->childCount() && !row; ++c) {
            QTreeWidgetItem* child = tlRow->child(c);
            if (isUnsupportedRow(child) && sameDevice(child->data(1, kUnsupportedRole).value<vyxDeviceInfo>(), device))
                row = child;
        }
        if (!row) row = new QTreeWidgetItem(tlRow);
        // Shown, greyed, but never ticked, highlighted or opened.
        row->setFlags(Qt::NoItemFlags);
        row->setText(1, FIELD(device, displayName));
        row->setText(2, reason);
        row->setText(5, FIELD(device, model));
        row->setText(6, FIELD(device, vendor));
        for (int column : {1, 2, 5, 6}) row->setToolTip(column, reason);
        // Stored under its own role and not Qt::UserRole, so hasRecord is false for these rows and
        // the refresh and tick code for supported cameras passes them by.
        row->setData(1, kUnsupportedRole, QVariant::fromValue(device));
        tlRow->setFlags(tlRow->flags() & ~Qt::ItemIsSelectable);
    }
    if (!found.empty()) tree->expandAll();
    return static_cast<int>(found.size());
}

// Matches the camera against the rows of its transport layer. A match with the same access status
// only gets its new index and record, so its tick and selection survive; without a match a new row
// is built.
void DiscoveryDlg::addOrRefreshDevice(int index, const vyxDeviceInfo& device) {
    QTreeWidget* tree = m_ui->discoveryWidget;
    // Setting texts, icons and check states emits itemChanged. Blocked, the setup does not pass
    // through onItemChanged; m_checkedDevices picks the ticks up later in rebuildCheckedDevices.
    QSignalBlocker blocker(tree);
    QTreeWidgetItem* tlRow = transportLayerRow(device);

    for (int c = 0; c < tlRow->childCount(); ++c) {
        QTreeWidgetItem* row = tlRow->child(c);
        if (!hasRecord(row)) continue;
        const vyxDeviceInfo stored = recordOf(row);
        if (!sameDevice(stored, device)) continue;
        if (stored.accessStatus != device.accessStatus) {
            // Comes back with its new status on a later report.
            delete row;
        } else {
            // The library's list may have moved: the index and record must be this report's.
            row->setText(kIndexColumn, QStringLiteral("%1").arg(index));
            row->setData(1, Qt::UserRole, QVariant::fromValue(device));
        }
        return;
    }

    auto* row = new QTreeWidgetItem(tlRow);
    // Status 1 or 2 gets an empty tick box and 5 or 6 a ticked one. 3 and 4 get no check state at
    // all, so no box is drawn and rebuildCheckedDevices leaves them out.
    switch (device.accessStatus) {
        case 1:
        case 2:
            row->setIcon(1, QIcon(QStringLiteral(":/green.xpm")));
            row->setCheckState(0, Qt::Unchecked);
            break;
        case 3:
        case 4: row->setIcon(1, QIcon(QStringLiteral(":/red.xpm"))); break;
        case 5:
        case 6:
            row->setIcon(1, QIcon(QStringLiteral(":/blue.xpm")));
            row->setCheckState(0, Qt::Checked);
            break;
        default: break;
    }
    row->setText(1, FIELD(device, displayName));
    row->setText(2, QStringLiteral("SN:") + FIELD(device, serialNumber));
    row->setText(kIndexColumn, QStringLiteral("%1").arg(index));
    row->setText(5, FIELD(device, model));
    row->setText(6, FIELD(device, vendor));
    row->setData(1, Qt::UserRole, QVariant::fromValue(device));
    // Once it has a camera, the transport layer row can no longer be selected, so a selection
    // lands on a camera row.
    tlRow->setFlags(tlRow->flags() & ~Qt::ItemIsSelectable);
    blocker.unblock();  // the selection updates the controls
    // Only a newly created row for the first camera is selected; a refresh leaves the user's
    // selection alone.
    if (index == 0) {
        tree->clearSelection();
        row->setSelected(true);
    }
}

// Deletes camera rows that the final report no longer lists, compared by device ID and producer
// file, and then transport layer rows left without children. Warning rows and unsupported cameras
// are kept. Both loops run backwards so that deleting does not shift rows still to be visited.
void DiscoveryDlg::removeVanishedDevices(const vyxDiscoveryInfo& report) {
    const std::uint32_t count = std::min<std::uint32_t>(report.numDevices, VYX_MAX_DISCOVERED);
    QTreeWidget* tree = m_ui->discoveryWidget;
    const QSignalBlocker blocker(tree);
    for (int r = tree->topLevelItemCount() - 1; r >= 0; --r) {
        QTreeWidgetItem* tlRow = tree->topLevelItem(r);
        if (isWarningRow(tlRow)) continue;
        for (int c = tlRow->childCount() - 1; c >= 0; --c) {
            QTreeWidgetItem* row = tlRow->child(c);
            if (isUnsupportedRow(row)) continue;  // showUnsupportedDevices keeps these
            bool found = false;
            if (hasRecord(row)) {
                const vyxDeviceInfo stored = recordOf(row);
                for (std::uint32_t i = 0; i < count && !found; ++i) {
                    found = FIELD(stored, deviceID) == FIELD(report.devices[i], deviceID) &&
                            sameFile(FIELD(stored, tlPathName), FIELD(report.devices[i], tlPathName));
                }
            }
            if (!found) delete row;
        }
        if (tlRow->childCount() == 0) delete tlRow;
    }
}

void DiscoveryDlg::rebuildCheckedDevices() {
    // Rows removed or moved in the library's list must not leave entries behind.
    m_checkedDevices.clear();
    QTreeWidget* tree = m_ui->discoveryWidget;
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem* tlRow = tree->topLevelItem(r);
        for (int c = 0; c < tlRow->childCount(); ++c) {
            QTreeWidgetItem* row = tlRow->child(c);
            // Rows that never got a check state have no tick box and must not appear in the map as
            // unticked cameras.
            if (!hasRecord(row) || row->data(0, Qt::CheckStateRole).isNull()) continue;
            m_checkedDevices[indexOf(row)] = row->checkState(0) == Qt::Checked;
        }
    }
}

// Warning rows survive the pruning, so without this test each continuous run would add the same
// warning again.
bool DiscoveryDlg::hasWarningRowFor(const QString& producerPath) const {
    QTreeWidget* tree = m_ui->discoveryWidget;
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        if (tree->topLevelItem(r)->data(1, Qt::UserRole).toString() == producerPath) return true;
    }
    return false;
}

// Asks the library about each selected real-time producer before the run begins and adds a warning
// row for one that returns an error. The file name alone decides which producers are asked.
void DiscoveryDlg::checkRealTimeProducers() {
    for (const std::string& producer : m_producerData->selectedProducerList()) {
        const QString path = QString::fromStdString(producer);
        const QString file = QFileInfo(path).fileName().toLower();
        // rookwell.cti is the suite's own real-time producer.
        if (!file.contains(QStringLiteral("kithara")) && file != QStringLiteral("rookwell.cti")) continue;
        if (hasWarningRowFor(path)) continue;
        vyxTLProducerInfos info{};
        const VYX::vyxErr code = VYX::vyx().getTLProducerInfobyFilePath(&info, producer.c_str());
        // A producer that answers needs no warning.
        if (code == 0) continue;
        char description[500] = {};
        VYX::vyx().getKitharaErrDescription(code, description, sizeof(description));
        QString message = path + QStringLiteral("\n");
        if (code == kHypervisorOn) {
            message += QStringLiteral(
                "Hyper-Visor should be disabled for the Kithara Real Time OS.\nPlease run the "
                "ivelton application to set the Kithara Environment.");
        } else if (code == kNoKitharaCpus) {
            message += QStringLiteral(
                "Dedicated CPUs for the Kithara Real Time OS is not allocated.\nPlease run the "
                "ivelton application to set the Kithara Environment.");
        } else {
            message += QStringLiteral("Unable to load the kithara producer.\nPlease check Log for more details.");
        }
        addProducerErrorRow(
            QStringLiteral("Kithara Producer. ") + QStringLiteral("Error: ") + text(description, sizeof(description)),
            code, message, path);
    }
}

void DiscoveryDlg::checkEuresysProducer() {
    if (!qEnvironmentVariableIsSet("EURESYS_GIGELINK_GENTL64_CTI")) return;
    const QString value = qEnvironmentVariable("EURESYS_GIGELINK_GENTL64_CTI");
    if (value.isEmpty()) {
        emit WriteLogD(
            QStringLiteral("[INFO] Error in Loading EURESYS_GIGELINK_GENTL64_CTI environmental variable inforamtion."));
        return;
    }
    // Takes the part after the last slash of either kind: in "C:\x\a.cti" the last one is at
    // position 4, so the name starts at 5. With no slash both searches give -1 and the whole value
    // is used; a trailing slash leaves an empty name, which is logged.
    const QString name =
        value.mid(std::max(value.lastIndexOf(QLatin1Char('\\')), value.lastIndexOf(QLatin1Char('/'))) + 1);
    if (name.isEmpty()) {
        emit WriteLogD(
            QStringLiteral("[INFO] Error in getting EURESYS_GIGELINK_GENTL64_CTI Transport layer's filename"));
        return;
    }
    for (const std::string& producer : m_producerData->selectedProducerList()) {
        const QString path = QString::fromStdString(producer);
        // Only the file name is compared, so a selected producer matches even if it lies in
        // another folder than the variable says.
        if (QFileInfo(path).fileName() != name || hasWarningRowFor(path)) continue;
        vyxTLProducerInfos info{};
        const VYX::vyxErr code = VYX::vyx().getTLProducerInfobyFilePath(&info, producer.c_str());
        if (code == 0) continue;
        char description[500] = {};
        VYX::vyx().getEuresysErrDescription(code, description, sizeof(description));
        addProducerErrorRow(QStringLiteral("Euresys GigeLink Producer. ") + QStringLiteral("Error: ") +
                                text(description, sizeof(description)),
                            code,
                            path + QStringLiteral("\nUnable to load the Euresys GigeLink producer.\nPlease check Log "
                                                  "for more details."),
                            path);
    }
}

// Builds a top-level warning row whose visible content is a widget with a heading, a message and,
// for two codes, a button. Empty arguments are replaced by general texts. The producer path is
// stored in the row so that hasWarningRowFor can find it.
void DiscoveryDlg::addProducerErrorRow(QString title, VYX::vyxErr code, QString message, QString producerPath) {
    const QString rowTitle = title.isEmpty() ? QStringLiteral("Unknown Transport Layer") : title;
    auto* widget = new QWidget;
    // The widget covers the row's own text, so it shows the title itself.
    widget->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(22, 2, 2, 2);
    auto* heading = new QLabel(producerPath.isEmpty() ? QStringLiteral("Unknown Producer") : rowTitle);
    heading->setStyleSheet(QStringLiteral("font-weight: bold"));
    layout->addWidget(heading);
    auto* label = new QLabel(message.isEmpty() ? QStringLiteral("Unable to load the producer.\nPlease check Log "
                                                                "for more details.")
                                               : message);
    label->setToolTip(label->text());
    layout->addWidget(label);
    if (code == kNoKitharaCpus || code == kHypervisorOn) {
        auto* button = new QPushButton(names::kIveltonButtonText);
        button->setFixedSize(140, 23);
        connect(button, &QPushButton::clicked, this, &DiscoveryDlg::runIvelton);
        layout->addWidget(button);
    }
    QTreeWidget* tree = m_ui->discoveryWidget;
    const QSignalBlocker blocker(tree);
    auto* row = new QTreeWidgetItem;
    row->setText(1, rowTitle);
    row->setIcon(1, QIcon(QStringLiteral(":/warning.png")));
    row->setData(1, kWarningRole, true);
    if (producerPath.isEmpty()) {
        row->setText(1, QStringLiteral("Unknown Producer"));
    } else {
        row->setData(1, Qt::UserRole, producerPath);
    }
    // The row must be in the tree before setItemWidget, which needs its position there. The tree
    // then owns both the row and the widget.
    tree->addTopLevelItem(row);
    tree->setItemWidget(row, 1, widget);
}

// True if a selected producer has "s2i" both in its path and in the ID it reports, in any letter
// case. The path test comes first, so the library is asked only about likely producers. Before a
// producer list exists the answer is false, which is why runDiscovery asks again after creating
// it.
bool DiscoveryDlg::isIgnoreSubnetSupported() const {
    if (!m_producerData) return false;
    for (const std::string& producer : m_producerData->selectedProducerList()) {
        if (!QString::fromStdString(producer).toLower().contains(QStringLiteral("s2i"))) continue;
        vyxTLProducerInfos info{};
        if (VYX::vyx().getTLProducerInfobyFilePath(&info, producer.c_str()) != 0) continue;
        if (FIELD(info, id).toLower().contains(QStringLiteral("s2i"))) return true;
    }
    return false;
}

void DiscoveryDlg::onItemChanged(QTreeWidgetItem* item, int column) {
    // Only the tick box column matters here; text, icon and colour changes in other columns end at
    // this test.
    if (item == nullptr || column != 0 || !(item->flags() & Qt::ItemIsUserCheckable)) return;
    const int index = indexOf(item);
    switch (item->checkState(0)) {
        case Qt::Checked: {
            int checked = 0;
            // Counts the other ticked cameras and leaves this one out, in case the map already has
            // it. With 0 to 3 ticked, ticking 5 counts 4 and is refused; with three others ticked
            // it is allowed.
            for (const auto& [i, on] : m_checkedDevices) checked += on && i != index ? 1 : 0;
            if (checked >= kMaxCheckedDevices) {
                {
                    // Taking the tick back emits itemChanged too; blocked, it does not enter this
                    // method again.
                    const QSignalBlocker blocker(m_ui->discoveryWidget);
                    item->setCheckState(0, Qt::Unchecked);
                }
                QMessageBox::information(this, windowTitle(),
                                         QStringLiteral("Cannot select more than %1 devices").arg(kMaxCheckedDevices));
                return;
            }
            m_checkedDevices[index] = true;
            // The colour change would emit itemChanged as well, so it is blocked until the end of
            // the case.
            const QSignalBlocker blocker(m_ui->discoveryWidget);
            item->setForeground(1, Qt::darkGreen);
            break;
        }
        case Qt::Unchecked: {
            m_checkedDevices[index] = false;
            const QSignalBlocker blocker(m_ui->discoveryWidget);
            item->setForeground(1, Qt::black);
            break;
        }
        default: break;
    }
    updateControls(index);
}

void DiscoveryDlg::onItemDoubleClicked(QTreeWidgetItem* item, int) {
    if (item == nullptr || !(item->flags() & Qt::ItemIsUserCheckable)) return;
    const int index = indexOf(item);
    if (!openCheckedDevices()) openDevice(index);
    accept();
}

// Gives 0 when nothing is selected. openDevice tests the selection itself, so this 0 does not open
// the first camera.
int DiscoveryDlg::selectedDeviceIndex() const {
    const QList<QTreeWidgetItem*> rows = m_ui->discoveryWidget->selectedItems();
    return rows.isEmpty() ? 0 : indexOf(rows.first());
}

// Sets the access mode and the buttons for the camera at this index, using the library's current
// record. A failed lookup counts as status 0, and 0, 3 and 4 disable the open button. Status 2
// selects read-only and the rest exclusive access.
void DiscoveryDlg::updateControls(int index) {
    vyxDeviceInfo info{};
    if (VYX::vyx().getDeviceInfo(static_cast<std::uint32_t>(index), &info) != 0) info.accessStatus = 0;
    if (info.accessStatus == 0 || info.accessStatus == 3 || info.accessStatus == 4) {
        m_ui->openButton->setEnabled(false);
        return;
    }
    if (info.accessStatus == 2) {
        m_ui->readOnlyRadioButton->setChecked(true);
    } else {
        m_ui->exclusiveRadioButton->setChecked(true);
    }
    m_ui->pBForceIp->setEnabled(brindle::panels::producerCanForceIp(FIELD(info, tlID), FIELD(info, tlPathName)));
    // Selecting a row is not enough to enable the open button; at least one camera must be ticked.
    bool anyChecked = false;
    for (const auto& [i, on] : m_checkedDevices) anyChecked = anyChecked || on;
    m_ui->openButton->setEnabled(anyChecked);
}

// Opens the ticked cameras in turn. With nothing ticked the result stays 0 and false is returned,
// which sends the callers on to the selected or double-clicked row.
bool DiscoveryDlg::openCheckedDevices() {
    int result = 0;
    for (const auto& [index, on] : m_checkedDevices) {
        if (on) result = openDevice(index);
    }
    return result != 0;
}

int DiscoveryDlg::openDevice(int index) {
    if (m_ui->discoveryWidget->selectedItems().isEmpty()) return 0;
    // The wait cursor is a stack in Qt, so every return below has to restore it once or it would
    // stay on for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Keeps a pending discovery from starting while the camera is being opened.
    stopTimer();
    vyxDeviceInfo info{};
    const VYX::vyxErr code = VYX::vyx().getDeviceInfo(static_cast<std::uint32_t>(index), &info);
    if (code != 0) {
        char description[512] = {};
        VYX::vyx().getErrorDescription(code, description, sizeof(description));
        BLOG_ERROR_TAG("DiscoveryDlg::openDevice")
            << "Discovery status error: " << text(description, sizeof(description)).toStdString();
        QApplication::restoreOverrideCursor();
        return 0;
    }
    // The status is read anew from the library, since it may have changed since the row was
    // filled. Only 1 and 2 are opened; others return 0 without a message.
    if (info.accessStatus != 1 && info.accessStatus != 2) {
        QApplication::restoreOverrideCursor();
        return 0;
    }
    emit WriteLogD(
        QStringLiteral("[INFO] - Open selected camera -> %1")
            .arg(QStringList{FIELD(info, vendor), FIELD(info, model), FIELD(info, version), FIELD(info, deviceID)}.join(
                QLatin1Char(' '))));
    // Access mode and device record are set before deviceOpened is emitted, so directly connected
    // slots find the values of this camera. When several are opened, each overwrites the last.
    m_accessMode = m_ui->readOnlyRadioButton->isChecked() ? 3 : 2;
    m_deviceInfo = info;
    emit deviceOpened(index);
    QApplication::restoreOverrideCursor();
    return 1;
}

// Checks in turn the selected row, the library record, the producer and the MAC address, and opens
// the dialog only if all pass. The MAC address is parsed from the device ID and the current IP
// address from the display name.
void DiscoveryDlg::on_pBForceIp_clicked() {
    const QList<QTreeWidgetItem*> rows = m_ui->discoveryWidget->selectedItems();
    // A producer row, or none, names no camera: say so rather than do nothing.
    if (rows.isEmpty() || !(rows.first()->flags() & Qt::ItemIsUserCheckable)) {
        QMessageBox::information(this, names::kForceIpNoCameraTitle, names::kForceIpNoCameraText);
        return;
    }
    vyxDeviceInfo info{};
    if (VYX::vyx().getDeviceInfo(static_cast<std::uint32_t>(indexOf(rows.first())), &info) != 0) return;
    if (!brindle::panels::producerCanForceIp(FIELD(info, tlID), FIELD(info, tlPathName))) {
        QMessageBox::warning(this, QStringLiteral("Force-IP only available with GEVTLS2I"),
                             QStringLiteral("Please choose the producer of s2i to activate Force-IP."));
        return;
    }
    std::array<std::uint8_t, 6> mac{};
    if (!brindle::panels::parseMacAddress(FIELD(info, deviceID), mac)) {
        QMessageBox::warning(this, QStringLiteral("MAC address cannot be parsed"),
                             QStringLiteral("Mac address cannot be parsed. So Force-IP will not be started."));
        return;
    }
    openForceIp(brindle::panels::parseIpAddress(FIELD(info, displayName)), mac);
}

// show() returns at once and the dialog deletes itself when closed, so no pointer to it is kept.
void DiscoveryDlg::openForceIp(const std::array<std::uint8_t, 4>& ip, const std::array<std::uint8_t, 6>& mac) {
    auto* dialog = new ForceIP(ip.data(), mac.data(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void DiscoveryDlg::on_selectTLProducer_clicked() {
    if (!m_producerData) m_producerData = std::make_shared<ProducerListData>(ProducerListData::createFromLibrary());
    auto* dialog = new ProducerListDialog(m_producerData, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The outcome is taken from the return value, as the dialog may delete itself on closing and
    // must not be used afterwards. It works on the same producer list that runDiscovery reads, so
    // a confirmed choice goes straight into a new run.
    if (dialog->showProducerListDialog()) runDiscovery();
}
