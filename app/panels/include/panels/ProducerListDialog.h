// The modal editor of the producer lists: which producers take part in discovery, which
// extra folders are searched, and the properties of a clicked producer. Edits go straight
// into the shared ProducerListData; Cancel restores the state from before the dialog.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class ProducerListData;
class QListWidgetItem;

namespace Ui {
class ProducerList;
}

class ProducerListDialog : public QDialog {
    Q_OBJECT

public:
    ProducerListDialog(std::shared_ptr<ProducerListData> data, QWidget* parent = nullptr);
    // Writes the settings file.
    ~ProducerListDialog() override;

    // Asks for a folder (parent, caption); empty when cancelled. A folder dialog by default.
    using FolderChooser = std::function<QString(QWidget*, const QString&)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

public slots:
    // Runs the dialog modally; true when accepted.
    bool showProducerListDialog();
    void onAdditionalProducerPath();
    void onUpdateDefaultProducerList(QListWidgetItem* item);
    void showProducerProperties(QListWidgetItem* item);
    bool isOnProducerIgnoreList(std::string filename);

private:
    void connectSignals();
    void onRemoveSearchPath();
    void updateLists();

    std::unique_ptr<Ui::ProducerList> m_ui;
    std::shared_ptr<ProducerListData> m_data;
    FolderChooser m_chooseFolder;
};
