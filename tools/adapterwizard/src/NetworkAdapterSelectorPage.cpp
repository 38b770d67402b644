#include "NetworkAdapterSelectorPage.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMovie>
#include <QShowEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace ivelton {

namespace {

const QString kSlotMarker = QStringLiteral(". PCI Slot:");
const QString kPortMarker = QStringLiteral(", Port: ");
const QString kJoin = QStringLiteral(" + ");

void keepNoSpaceWhenHidden(QWidget* w) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    w->setSizePolicy(policy);
}

// The text before the PCI suffix: the adapter's own description.
QString adapterKey(const QString& text) {
    const qsizetype at = text.indexOf(kSlotMarker);
    return at < 0 ? text : text.left(at);
}

}  // namespace

NetworkAdapterSelectorPage::NetworkAdapterSelectorPage(QWidget* parent, WizardServices services)
    : QWizardPage(parent), m_services(std::move(services)) {
    setupUi(this);
    availableAdaptersList->setModel(&availableModel);
    singleLinkList->setModel(&singleLinkModel);
    dualLinkList->setModel(&dualLinkModel);
    makeConnections();
    availableAdaptersList->setSelectionMode(QAbstractItemView::MultiSelection);

    loading_frame->hide();
    keepNoSpaceWhenHidden(loading_frame);

    auto* movie = new QMovie(QStringLiteral(":/loading.gif"), QByteArray(), this);
    if (movie->isValid()) {
        movie->setScaledSize(loadingIcon_lbl->size());
        loadingIcon_lbl->setMovie(movie);
        movie->start();
    }

    registerField(QStringLiteral("SingleLink"), this, "singleLinkResult");
    registerField(QStringLiteral("DualLink"), this, "dualLinkResult");
}

void NetworkAdapterSelectorPage::makeConnections() {
    connect(availableAdaptersList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NetworkAdapterSelectorPage::onAvailableAdaptersListItemSelectionChanged);
    connect(singleLinkList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NetworkAdapterSelectorPage::onSingleLinkListItemSelectionChanged);
    connect(dualLinkList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NetworkAdapterSelectorPage::onDualLinkListItemSelectionChanged);
    connect(createSingleLink, &QPushButton::clicked, this, &NetworkAdapterSelectorPage::on_createSingleLink_clicked);
    connect(createDualLink, &QPushButton::clicked, this, &NetworkAdapterSelectorPage::on_createDualLink_clicked);
    connect(removeSingleLink, &QPushButton::clicked, this, &NetworkAdapterSelectorPage::on_removeSingleLink_clicked);
    connect(removeDualLink, &QPushButton::clicked, this, &NetworkAdapterSelectorPage::on_removeDualLink_clicked);
    connect(clearSingleLink, &QPushButton::clicked, this, &NetworkAdapterSelectorPage::on_clearSingleLink_clicked);
    connect(clearDualLink, &QPushButton::clicked, this, &NetworkAdapterSelectorPage::on_clearDualLink_clicked);
    connect(&searchWatcher, &QFutureWatcher<KitharaSearchResults>::finished, this,
            &NetworkAdapterSelectorPage::on_KitharaSearchFinished);
}

NetworkAdapterSelectorPage::~NetworkAdapterSelectorPage() {
    // The search owns nothing of the page; wait so that it does not outlive the services it uses.
    searchWatcher.waitForFinished();
}

void NetworkAdapterSelectorPage::showEvent(QShowEvent* event) {
    QWizardPage::showEvent(event);
    const bool installed = isKitharaInstalled(m_services.system);
    // An adapter list that exists but cannot be read is searched as well, so that its error is shown.
    const SavedLinks savedLinks = readSavedLinks();
    const bool saved = !savedLinks.entries.empty() || !savedLinks.error.empty();
    if ((installed || saved) && !searchWatcher.isRunning()) {
        loading_frame->show();
        const SystemContext ctx = m_services.system;
        searchWatcher.setFuture(QtConcurrent::run([ctx] { return searchKitharaAdapters(ctx); }));
    }
    QStringList list;
    const int code = collectLocalAdapters(*m_services.system.system, list);
    if (code != 0 && !installed && !saved) {
        showSearchError(code, 0);
        return;
    }
    availableModel.clear();
    singleLinkModel.clear();
    dualLinkModel.clear();
    localAdapters = list;
}

void NetworkAdapterSelectorPage::on_KitharaSearchFinished() {
    loading_frame->hide();
    KitharaSearchResults results = searchWatcher.result();
    if (!results.errorText.isEmpty()) m_services.critical(QStringLiteral("Kithara Search Error"), results.errorText);

    QList<AdapterRow> fresh;
    for (const AdapterRow& row : results.availableAdapters) {
        if (availableModel.findItems(row.text, Qt::MatchExactly).isEmpty()) fresh.append(row);
    }
    for (const AdapterRow& row : fresh) appendAdapterItem(availableModel, row.text, row.deviceName, row.deviceText);
    for (const DualLinkRow& row : results.dualLinks)
        appendDualLinkItem(dualLinkModel, row.text, row.deviceNames, row.deviceTexts);
    for (const AdapterRow& row : results.singleLinks)
        appendAdapterItem(singleLinkModel, row.text, row.deviceName, row.deviceText);

    // Adapters that already belong to a link, or that the system itself uses, are not offered.
    for (int r = 0; r < availableModel.rowCount();) {
        const QString text = availableModel.item(r)->text();
        bool drop = false;
        if (!text.isEmpty()) {
            drop = !singleLinkModel.findItems(text, Qt::MatchExactly).isEmpty() ||
                   !dualLinkModel.findItems(text, Qt::MatchContains).isEmpty() || localAdapters.contains(text);
        }
        if (drop)
            availableModel.removeRow(r);
        else
            ++r;
    }
    refreshAllIcons();
    emit searchResultsListed();
}

void NetworkAdapterSelectorPage::onAvailableAdaptersListItemSelectionChanged() {
    const qsizetype n = availableAdaptersList->selectionModel()->selectedIndexes().size();
    createSingleLink->setEnabled(n == 1);
    createDualLink->setEnabled(n == 2);
}

void NetworkAdapterSelectorPage::onSingleLinkListItemSelectionChanged() {
    removeSingleLink->setEnabled(!singleLinkList->selectionModel()->selectedIndexes().isEmpty());
}

void NetworkAdapterSelectorPage::onDualLinkListItemSelectionChanged() {
    removeDualLink->setEnabled(!dualLinkList->selectionModel()->selectedIndexes().isEmpty());
}

void NetworkAdapterSelectorPage::on_createSingleLink_clicked() {
    QString text, name, deviceText;
    takeSelectedRow(availableAdaptersList, text, name, deviceText);
    if (!text.isEmpty() && !name.isEmpty()) appendAdapterItem(singleLinkModel, text, name, deviceText);
    refreshAllIcons();
}

void NetworkAdapterSelectorPage::on_removeSingleLink_clicked() {
    QString text, name, deviceText;
    takeSelectedRow(singleLinkList, text, name, deviceText);
    if (!text.isEmpty() && !name.isEmpty()) appendAdapterItem(availableModel, text, name, deviceText);
    refreshAllIcons();
}

void NetworkAdapterSelectorPage::on_createDualLink_clicked() {
    if (!isSameAdapter(availableAdaptersList)) {
        m_services.critical(QStringLiteral("Dual link connection made with different network adapters"),
                            QStringLiteral("Dual link connection should be made with two GiGE cables connected to two "
                                           "ports of a single network adapter"));
        return;
    }
    QStringList texts, names, deviceTexts;
    takeSelectedRows(availableAdaptersList, texts, names, deviceTexts);
    if (!texts.isEmpty() && !names.isEmpty()) appendDualLinkItem(dualLinkModel, texts.join(kJoin), names, deviceTexts);
    refreshAllIcons();
}

QList<AdapterRow> NetworkAdapterSelectorPage::dualRowToAdapters(const QString& text, const QStringList& names,
                                                                const QStringList& texts) const {
    QList<AdapterRow> rows;
    const QStringList parts = text.split(kJoin, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool known = i < names.size();
        rows.append({parts[i], known ? names[i] : QString(), known && i < texts.size() ? texts[i] : QString()});
    }
    return rows;
}

void NetworkAdapterSelectorPage::on_removeDualLink_clicked() {
    QString text;
    QStringList names, texts;
    takeSelectedDualRow(dualLinkList, text, names, texts);
    if (!text.isEmpty() && !names.isEmpty()) {
        for (const AdapterRow& row : dualRowToAdapters(text, names, texts))
            appendAdapterItem(availableModel, row.text, row.deviceName, row.deviceText);
    }
    refreshAllIcons();
}

void NetworkAdapterSelectorPage::on_clearSingleLink_clicked() {
    QList<AdapterRow> rows;
    for (int r = 0; r < singleLinkModel.rowCount(); ++r) {
        const QStandardItem* item = singleLinkModel.item(r);
        rows.append({item->text(), item->data(DeviceNameRole).toString(), item->data(DeviceTextRole).toString()});
    }
    singleLinkList->selectionModel()->clearSelection();
    singleLinkModel.clear();
    for (const AdapterRow& row : rows) appendAdapterItem(availableModel, row.text, row.deviceName, row.deviceText);
    refreshAllIcons();
}

void NetworkAdapterSelectorPage::on_clearDualLink_clicked() {
    QList<AdapterRow> rows;
    for (int r = 0; r < dualLinkModel.rowCount(); ++r) {
        const QStandardItem* item = dualLinkModel.item(r);
        rows.append(dualRowToAdapters(item->text(), item->data(DeviceNameRole).toStringList(),
                                      item->data(DeviceTextRole).toStringList()));
    }
    dualLinkList->selectionModel()->clearSelection();
    dualLinkModel.clear();
    for (const AdapterRow& row : rows) appendAdapterItem(availableModel, row.text, row.deviceName, row.deviceText);
    refreshAllIcons();
}

bool NetworkAdapterSelectorPage::validatePage() {
    m_singleLinkResult.clear();
    for (int r = 0; r < singleLinkModel.rowCount(); ++r) {
        const QString name = singleLinkModel.item(r)->data(DeviceNameRole).toString();
        if (!name.isEmpty()) m_singleLinkResult.append(name);
    }
    m_dualLinkResult.clear();
    for (int r = 0; r < dualLinkModel.rowCount(); ++r) {
        const QStringList names = dualLinkModel.item(r)->data(DeviceNameRole).toStringList();
        if (names.size() == 2) m_dualLinkResult.append(names[0] + QLatin1Char(';') + names[1]);
    }
    return QWizardPage::validatePage();
}

void NetworkAdapterSelectorPage::appendAdapterItem(QStandardItemModel& model, const QString& text,
                                                   const QString& deviceName, const QString& deviceText) {
    auto* item = new QStandardItem(text);
    item->setData(deviceName, DeviceNameRole);
    item->setData(deviceText, DeviceTextRole);
    model.appendRow(item);
}

void NetworkAdapterSelectorPage::appendDualLinkItem(QStandardItemModel& model, const QString& text,
                                                    const QStringList& deviceNames, const QStringList& deviceTexts) {
    auto* item = new QStandardItem(text);
    item->setData(deviceNames, DeviceNameRole);
    item->setData(deviceTexts, DeviceTextRole);
    model.appendRow(item);
}

void NetworkAdapterSelectorPage::takeSelectedRow(QListView* list, QString& text, QString& deviceName,
                                                 QString& deviceText) {
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return;
    const QModelIndex index = selected.first();
    text = index.data(Qt::DisplayRole).toString();
    deviceName = index.data(DeviceNameRole).toString();
    deviceText = index.data(DeviceTextRole).toString();
    list->model()->removeRow(index.row());
}

void NetworkAdapterSelectorPage::takeSelectedDualRow(QListView* list, QString& text, QStringList& deviceNames,
                                                     QStringList& deviceTexts) {
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return;
    const QModelIndex index = selected.first();
    text = index.data(Qt::DisplayRole).toString();
    deviceNames = index.data(DeviceNameRole).toStringList();
    deviceTexts = index.data(DeviceTextRole).toStringList();
    list->model()->removeRow(index.row());
}

void NetworkAdapterSelectorPage::takeSelectedRows(QListView* list, QStringList& texts, QStringList& deviceNames,
                                                  QStringList& deviceTexts) {
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
        texts.append(index.data(Qt::DisplayRole).toString());
        deviceNames.append(index.data(DeviceNameRole).toString());
        deviceTexts.append(index.data(DeviceTextRole).toString());
    }
    for (QModelIndexList selected = list->selectionModel()->selectedIndexes(); !selected.isEmpty();
         selected = list->selectionModel()->selectedIndexes())
        list->model()->removeRow(selected.first().row());
}

bool NetworkAdapterSelectorPage::isSameAdapter(QListView* list) const {
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    if (selected.size() != 2) return false;
    int slot[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const QString text = selected[i].data(Qt::DisplayRole).toString();
        const qsizetype from = text.indexOf(kSlotMarker);
        const qsizetype to = from < 0 ? -1 : text.indexOf(kPortMarker, from + kSlotMarker.size());
        if (from < 0 || to < 0) return true;
        slot[i] = text.mid(from + kSlotMarker.size(), to - from - kSlotMarker.size()).trimmed().toInt();
    }
    return slot[0] == slot[1];
}

void NetworkAdapterSelectorPage::updateLinkIcons(QStandardItemModel& model, bool isDual) {
    static const QIcon green(QStringLiteral(":/green.xpm"));
    static const QIcon red(QStringLiteral(":/red.xpm"));
    static const QIcon white(QStringLiteral(":/white.xpm"));
    SystemAdapters& system = *m_services.system.system;
    try {
        for (int r = 0; r < model.rowCount(); ++r) {
            QStandardItem* item = model.item(r);
            int state;
            if (!isDual) {
                state = localAdapterState(system, adapterKey(item->text()));
            } else {
                const QStringList parts = item->text().split(kJoin);
                const int a = localAdapterState(system, adapterKey(parts.value(0)));
                const int b = localAdapterState(system, adapterKey(parts.value(1)));
                state = (a == 1 && b == 1) ? 1 : (a == -1 || b == -1) ? -1 : 0;
            }
            item->setIcon(state == 1 ? green : state == 0 ? red : white);
        }
    } catch (const std::exception&) {
        // An icon is only a hint; a failing query leaves the rest as they are.
    }
}

void NetworkAdapterSelectorPage::refreshAllIcons() {
    updateLinkIcons(availableModel, false);
    updateLinkIcons(singleLinkModel, false);
    updateLinkIcons(dualLinkModel, true);
}

void NetworkAdapterSelectorPage::showSearchError(int code, int detail) {
    contents->hide();
    keepNoSpaceWhenHidden(contents);
    QString text;
    if (code == 1)
        text = QCoreApplication::translate(
            "NetworkAdapterSelectorPage",
            "Unable to allocate the memory to get the Network-Adapter information. Please make sufficient memory available.");
    else if (code == 2)
        text = QCoreApplication::translate(
            "NetworkAdapterSelectorPage",
            "Unable to find the Network-Adapters in the system. Please run the Ivelton application when the Network Adapter is installed");
    else
        text = QStringLiteral("Failed to setup Kithara Configuration in this local system. Unknown Error:") +
               QString::number(detail);
    errorText->setText(text);
}

}  // namespace ivelton
