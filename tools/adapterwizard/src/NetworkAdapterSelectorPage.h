/*
 * Lets the user sort network adapters found by a background search into single and dual links. A
 * future watcher follows the search, and three item models stand for the available adapters, the
 * single links and the dual links. Rows carry a display text plus a device name and text, which
 * the take and append helpers pass along as separate strings. Callers read the outcome from two
 * string lists and can wait for searchResultsListed before looking at the rows.
 */
#pragma once
#include "AdapterSearch.h"
#include "Services.h"
#include "ui_NetworkAdapterSelectorPage.h"

#include <QFutureWatcher>
#include <QStandardItemModel>
#include <QStringList>
#include <QWizardPage>

class QListView;
class QItemSelection;

namespace ivelton {

class NetworkAdapterSelectorPage : public QWizardPage, private Ui::NetworkAdapterSelectorPage {
    Q_OBJECT
    Q_PROPERTY(QStringList singleLinkResult READ singleLinkResult)
    Q_PROPERTY(QStringList dualLinkResult READ dualLinkResult)

public:
    // QStandardItem::data and setData default to Qt::UserRole + 1, so a call that gives no role
    // reads or writes the device name. Changing this number breaks that match.
    static constexpr int DeviceNameRole = Qt::UserRole + 1;
    static constexpr int DeviceTextRole = Qt::UserRole + 2;

    explicit NetworkAdapterSelectorPage(QWidget* parent, WizardServices services = WizardServices::builtIn());
    ~NetworkAdapterSelectorPage() override;

    bool validatePage() override;
    // Fixed at 2, so the order in which pages were added has no say in what follows this one.
    int nextId() const override { return 2; }

    QStringList singleLinkResult() const { return m_singleLinkResult; }
    QStringList dualLinkResult() const { return m_dualLinkResult; }

    // {"a", "b"} gives "a + b"; a single part comes back unchanged and an empty list gives an
    // empty string.
    Q_INVOKABLE QString dualLinkConcat(const QStringList& parts) const { return parts.join(QStringLiteral(" + ")); }

    bool isSearchRunning() const { return searchWatcher.isRunning(); }

public slots:
    void onSingleLinkListItemSelectionChanged();
    void onDualLinkListItemSelectionChanged();
    void onAvailableAdaptersListItemSelectionChanged();

signals:
    // The lists hold the result of the last search.
    void searchResultsListed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The buttons' and the search's handlers. Plain members, not slots: setupUi's
    // connectSlotsByName would connect the buttons' a second time beside makeConnections.
    void on_createSingleLink_clicked();
    void on_createDualLink_clicked();
    void on_removeSingleLink_clicked();
    void on_removeDualLink_clicked();
    void on_clearSingleLink_clicked();
    void on_clearDualLink_clicked();
    void on_KitharaSearchFinished();

    // The lists' selections, the link buttons and the search's end.
    void makeConnections();
    void appendAdapterItem(QStandardItemModel& model, const QString& text, const QString& deviceName,
                           const QString& deviceText);
    void appendDualLinkItem(QStandardItemModel& model, const QString& text, const QStringList& deviceNames,
                            const QStringList& deviceTexts);
    void takeSelectedRow(QListView* list, QString& text, QString& deviceName, QString& deviceText);
    void takeSelectedDualRow(QListView* list, QString& text, QStringList& deviceNames, QStringList& deviceTexts);
    void takeSelectedRows(QListView* list, QStringList& texts, QStringList& deviceNames, QStringList& deviceTexts);
    bool isSameAdapter(QListView* list) const;
    void updateLinkIcons(QStandardItemModel& model, bool isDual);
    void refreshAllIcons();
    void showSearchError(int code, int detail);
    QList<AdapterRow> dualRowToAdapters(const QString& text, const QStringList& names, const QStringList& texts) const;

    // Declared first, hence destroyed after the models and the services. Destroying a watcher
    // neither cancels nor waits for the computation it follows.
    QFutureWatcher<KitharaSearchResults> searchWatcher;
    QStandardItemModel availableModel;
    QStandardItemModel singleLinkModel;
    QStandardItemModel dualLinkModel;
    QStringList m_singleLinkResult;
    QStringList m_dualLinkResult;
    QStringList localAdapters;
    WizardServices m_services;
};

}  // namespace ivelton
