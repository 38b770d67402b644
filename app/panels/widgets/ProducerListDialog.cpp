/*
 * Dialog for choosing which .cti producer files are used and which extra folders are searched for
 * them. User actions change the shared ProducerListData at once, and updateLists rebuilds both
 * list widgets from it when folders are added or removed. Cancelling therefore needs the copy that
 * showProducerListDialog takes beforehand. The destructor writes the settings in whatever state
 * the data is then.
 */
#include "panels/ProducerListDialog.h"

#include <QBrush>
#include <QDir>
#include <QFileDialog>
#include <QListWidgetItem>

#include "model/VyxCalls.h"
#include "panels/DiscoverySetup.h"
#include "panels/ObjectNames.h"
#include "panels/ProducerListData.h"
#include "ui_ProducerListDialog.h"

namespace {

// Returns bare file names without the folder; callers join them with filePath.
QStringList producerFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.cti")}, QDir::Files, QDir::Unsorted);
}

}  // namespace

ProducerListDialog::ProducerListDialog(std::shared_ptr<ProducerListData> data, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::ProducerList>()),
      m_data(std::move(data)),
      m_chooseFolder([](QWidget* parent, const QString& caption) {
          // Comes back empty when the user cancels.
          return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
      }) {
    brindle::panels::initializeDiscovery();
    m_ui->setupUi(this);
    m_ui->addsearchpath_tab->setCurrentIndex(0);
    // A producer's own reason for not loading is a long line: shown whole.
    m_ui->tlProducerInfoList->setWordWrap(true);
    // Connected before the first fill, so the check marks set by updateLists also reach
    // onUpdateDefaultProducerList and are recorded in the selection.
    connectSignals();
    updateLists();
}

// Also writes after a cancel; by then the finished handler has put the old data back.
ProducerListDialog::~ProducerListDialog() {
    if (m_data) m_data->writeSettings();
}

void ProducerListDialog::connectSignals() {
    connect(m_ui->addSearchPathBtn, &QPushButton::clicked, this, &ProducerListDialog::onAdditionalProducerPath);
    connect(m_ui->listWidget, &QListWidget::itemChanged, this, &ProducerListDialog::onUpdateDefaultProducerList);
    connect(m_ui->listWidget, &QListWidget::itemClicked, this, &ProducerListDialog::showProducerProperties);
    connect(m_ui->addsearchpaths_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_ui->removeSearchPathBtn->setEnabled(!m_ui->addsearchpaths_list->selectedItems().isEmpty()); });
    connect(m_ui->removeSearchPathBtn, &QPushButton::clicked, this, &ProducerListDialog::onRemoveSearchPath);
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Copies the data by value and restores it if the dialog is rejected. The restore is connected
// only here, so opening the dialog by exec() directly would leave Cancel without effect on the
// data.
bool ProducerListDialog::showProducerListDialog() {
    const ProducerListData snapshot = *m_data;
    connect(this, &QDialog::finished, this, [this, snapshot](int result) {
        if (result == QDialog::Rejected) *m_data = snapshot;
    });
    return exec() == QDialog::Accepted;
}

void ProducerListDialog::onAdditionalProducerPath() {
    const QString chosen = m_chooseFolder(this, tr(brindle::panels::names::kProducerFolderCaption.data()));
    if (chosen.isEmpty()) return;
    const QStringList files = producerFiles(chosen);
    if (files.isEmpty()) return;
    // Stored in absolute, native form. onRemoveSearchPath builds its file paths from this same
    // text, so both must go on forming them alike for the entries to match.
    const QString folder = QDir::toNativeSeparators(QDir(chosen).absolutePath());
    m_data->addAdditionalSearchPath(folder.toStdString());
    for (const QString& name : files) {
        if (isOnProducerIgnoreList(name.toStdString())) continue;
        const std::string path = QDir(folder).filePath(name).toStdString();
        m_data->addProducer(path);
        m_data->addSelectedProducer(path);
    }
    updateLists();
}

// itemChanged also fires for a new colour or tool tip, so this takes the check state as it stands
// and does not toggle. A partially checked row would count as selected.
void ProducerListDialog::onUpdateDefaultProducerList(QListWidgetItem* item) {
    if (item == nullptr) return;
    const std::string path = item->text().toStdString();
    if (item->checkState() != Qt::Unchecked) {
        m_data->addSelectedProducer(path);
    } else {
        m_data->removeSelectedProducer(path);
    }
}

void ProducerListDialog::showProducerProperties(QListWidgetItem* item) {
    m_ui->tlProducerInfoList->clear();
    if (item == nullptr) return;
    vyxTLProducerInfos info{};
    // Kept in a variable because constData() points into it and is used again for the load error.
    const QByteArray path = item->text().toUtf8();
    const VYX::vyxErr code = VYX::vyx().getTLProducerInfobyFilePath(&info, path.constData());
    if (code != 0) {
        // A producer that cannot be loaded is marked as such, not listed like the others,
        // with its own words (what it threw, what the loader said) where there are any.
        char text[256] = {};
        VYX::vyx().getErrorDescription(code, text, sizeof text);
        // Guarantees an end to the string even if the description fills the buffer.
        text[sizeof text - 1] = '\0';
        QString failure = QStringLiteral("Failed to load (%1): %2").arg(code).arg(QString::fromUtf8(text));
        char reason[1024] = {};
        if (VYX::vyx().getTLProducerLoadError(path.constData(), reason, sizeof reason) == 0 && reason[0] != '\0')
            failure += QStringLiteral(": ") + QString::fromUtf8(reason);
        m_ui->tlProducerInfoList->addItem(failure);
        // The mark stays on the row until updateLists builds the rows anew.
        item->setForeground(QBrush(Qt::red));
        item->setToolTip(failure);
        return;
    }
    // Reads no further than the field's size, so a name that fills its array without a terminator
    // is still handled.
    auto text = [](const char* field, std::size_t size) { return QString::fromUtf8(field, qstrnlen(field, size)); };
    m_ui->tlProducerInfoList->addItem(QStringLiteral("Name:  ") + text(info.name, sizeof(info.name)));
    m_ui->tlProducerInfoList->addItem(QStringLiteral("Display Name:  ") +
                                      text(info.displayName, sizeof(info.displayName)));
    m_ui->tlProducerInfoList->addItem(QStringLiteral("Path Name:  ") + text(info.pathName, sizeof(info.pathName)));
    m_ui->tlProducerInfoList->addItem(QStringLiteral("ID:  ") + text(info.id, sizeof(info.id)));
}

// Compares the bare file name exactly, including case.
bool ProducerListDialog::isOnProducerIgnoreList(std::string filename) {
    return filename == "TLProxy.cti" || filename == "TLSimu.cti";
}

// The row pointers stay valid through the loop because the list widget is rebuilt only at the end.
void ProducerListDialog::onRemoveSearchPath() {
    for (QListWidgetItem* row : m_ui->addsearchpaths_list->selectedItems()) {
        const QString folder = row->text();
        for (const QString& name : producerFiles(folder)) {
            m_data->removeProducer(QDir(folder).filePath(name).toStdString());
        }
        m_data->removeAdditionalSearchPath(folder.toStdString());
    }
    updateLists();
}

// The data is pruned first, so the widgets show just what remains. An empty selection counts as
// everything selected.
void ProducerListDialog::updateLists() {
    m_data->removeProducersOutsideSearchPaths();
    m_data->removeUnusedSearchPaths();

    m_ui->listWidget->clear();
    // Decided once: ticking the first row fills the selection.
    const bool selectAll = m_data->selectedProducerList().empty();
    for (const std::string& path : m_data->producerList()) {
        auto* item = new QListWidgetItem(QString::fromStdString(path), m_ui->listWidget);
        item->setCheckState(selectAll || m_data->isSelected(path) ? Qt::Checked : Qt::Unchecked);
    }

    m_ui->addsearchpaths_list->clear();
    for (const std::string& folder : m_data->additionalSearchPaths()) {
        m_ui->addsearchpaths_list->addItem(QString::fromStdString(folder));
    }
    // The rebuilt folder list has no selection, so there is nothing to remove until a row is
    // picked.
    m_ui->removeSearchPathBtn->setEnabled(false);
}
