/*
 * Lets the operator load, save and transfer the camera's user sets. The constructor fills the map
 * from display names to camera names, and initControls then builds the lists from it and connects
 * the buttons. Load and save first go through selectUserSet, which throws unless the camera really
 * took the set, so the command after it is skipped on a refusal. File transfers leave the selector
 * alone and pass the camera's name to the host. Camera changes come back through
 * updateChangedFeatures, which refreshes the texts and enables or disables the load and upload
 * controls.
 */
#include "UserSetControlWidget.h"

#include <exception>
#include <stdexcept>

#include <QFileDialog>
#include <QMessageBox>
#include <QSignalBlocker>

#include "plugin_base/LineEdit.h"
#include "ui_UserSetControl.h"

namespace {

const QString kLoadedUserSet = QStringLiteral("LoadedUserSet");
const QString kSelector = QStringLiteral("UserSetSelector");
const QString kLoad = QStringLiteral("UserSetLoad");
const QString kSave = QStringLiteral("UserSetSave");
const QString kDescription = QStringLiteral("UserSetDescription");
const QString kDefault = QStringLiteral("Default");
const QString kFileFilter = QStringLiteral("ini File (*.ini)");
const QString kCameraError = QStringLiteral("Error in updating selected user set into the camera. Error: ");

// Access modes of the parameter record from read/write on.
constexpr int kFirstWritableAccessMode = 3;

}  // namespace

UserSetControlWidget::UserSetControlWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                           PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::UserSetControl>()),
      m_pageFeatures(features),
      m_pluginHost(&host) {
    // Creates the controls that m_ui points to, so it has to run before initControls touches them.
    m_ui->setupUi(this);
    m_featureNames = {kLoadedUserSet, kSelector, kLoad, kSave, kDescription};
    m_userSetNames.insert(kDefault, kDefault);
    // QMap keeps its keys sorted, and the lists show them in that order: "Default", then "User Set
    // 1" to "User Set 8". This works for single digits only; "User Set 10" would sort between 1
    // and 2.
    for (int set = 1; set <= 8; ++set) {
        m_userSetNames.insert(QStringLiteral("User Set %1").arg(set), QStringLiteral("UserSet%1").arg(set));
    }
    initControls();
}

UserSetControlWidget::~UserSetControlWidget() = default;

void UserSetControlWidget::logError(const QString& text) { m_pluginHost->Log(PlugInHostLogError, text); }

void UserSetControlWidget::initControls() {
    try {
        // A copy, so removing the read-only Default here leaves it in m_userSetNames, where the
        // load list and the name lookups need it.
        QMap<QString, QString> writable = m_userSetNames;
        writable.remove(kDefault);
        m_ui->cb_1_loadFromCamera->clear();
        m_ui->cb_1_loadFromCamera->addItems(m_userSetNames.keys());
        m_ui->cb_1_saveToUserSetCamera->clear();
        m_ui->cb_1_saveToUserSetCamera->addItems(writable.keys());
        m_ui->cb_1_loadFromCamera->setCurrentIndex(0);
        m_ui->cb_1_saveToUserSetCamera->setCurrentIndex(0);

        // A try block of its own: in the outer one, a failed read would skip everything below,
        // including the connections of the buttons.
        try {
            m_ui->le_loadedUserSetDisplay->setText(m_pageFeatures.getString(kLoadedUserSet));
        } catch (const std::exception& e) {
            // The view below shows the set once the camera answers; the rest of the page works.
            logError(kCameraError + QString::fromUtf8(e.what()));
        }
        m_loadedUserSetView = std::make_unique<LineEdit>(m_ui->le_loadedUserSetDisplay, m_pageFeatures, kLoadedUserSet,
                                                         std::vector<QWidget*>{m_ui->gb_4camera}, true);
        m_loadedUserSetView->setInfoText(
            QStringLiteral("The Default setting contains the default factory settings and is read-only.\n"
                           "When the camera is switched on, it always starts with the setting 1."));
        try {
            m_ui->le_comment->setText(m_pageFeatures.getString(kDescription));
        } catch (const std::exception&) {
            // The field stays empty.
        }
        connect(m_ui->pb_1_loadFromCamera, &QPushButton::clicked, this, &UserSetControlWidget::loadUserSet);
        connect(m_ui->pb_1_saveToUserSetCamera, &QPushButton::clicked, this, &UserSetControlWidget::saveUserSet);

        // Both transfer lists leave out Default and so start at "User Set 1", while the load list
        // starts at "Default".
        for (QComboBox* box : {m_ui->cb_2_uploadUserSet, m_ui->cb_2_downloadUserSet}) {
            box->clear();
            box->addItems(writable.keys());
            box->setCurrentIndex(0);
        }
        // The list is read when the button is clicked, not when it is connected, so the set chosen
        // at that moment is sent.
        connect(m_ui->pb_2_uploadUserSet, &QPushButton::clicked, this,
                [this] { uploadUserSet(m_userSetNames.value(m_ui->cb_2_uploadUserSet->currentText())); });
        connect(m_ui->pb_2_downloadUserSet, &QPushButton::clicked, this,
                [this] { downloadUserSet(m_userSetNames.value(m_ui->cb_2_downloadUserSet->currentText())); });
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in initializing the UI elements and features of \"User Set Control\" plugin "
                                "widget. Error: ") +
                 QString::fromUtf8(e.what()));
    }
}

void UserSetControlWidget::selectUserSet(const QString& entryName) {
    // The selector's write is not checked by the manager: a camera that refuses the set
    // keeps the previous one, and a command would then load or overwrite that set.
    const QString selected = m_pageFeatures.setString(kSelector, entryName);
    // If UserSet3 is asked for and the selector stays on UserSet1, the two differ and the
    // exception names both. The callers catch it before they reach their command.
    if (selected != entryName) {
        throw std::runtime_error(
            QStringLiteral("The camera did not select the user set \"%1\"; the selector reads \"%2\".")
                .arg(entryName, selected)
                .toStdString());
    }
}

void UserSetControlWidget::loadUserSet() {
    try {
        // The list items are keys of this map, so "User Set 2" gives "UserSet2". A text that is
        // not a key would give an empty string.
        const QString entry = m_userSetNames.value(m_ui->cb_1_loadFromCamera->currentText());
        selectUserSet(entry);
        m_pageFeatures.execute(kLoad);
        // Read after the selection and the load, so the field shows the description of the chosen
        // set and loses any text typed before.
        m_ui->le_comment->setText(m_pageFeatures.getString(kDescription));
        QMessageBox::information(this, QStringLiteral("Setting User Set is succeeded"),
                                 QStringLiteral("Successfully set the user set - \"") + entry + QStringLiteral("\"."));
    } catch (const std::exception& e) {
        logError(kCameraError + QString::fromUtf8(e.what()));
    }
}

void UserSetControlWidget::saveUserSet() {
    // Keeps the comment field from emitting signals until this method returns, which includes the
    // time the message box is open.
    const QSignalBlocker blocker(m_ui->le_comment);
    try {
        const QString entry = m_userSetNames.value(m_ui->cb_1_saveToUserSetCamera->currentText());
        selectUserSet(entry);
        // The description belongs to the selected set, so it is written after the selection and
        // before the save command. Written earlier, it would land on the set selected before.
        m_pageFeatures.setString(kDescription, m_ui->le_comment->text());
        m_pageFeatures.execute(kSave);
        QMessageBox::information(
            this, QStringLiteral("Saving User Set is succeeded"),
            QStringLiteral("Successfully saved the current settings to user set - \"") + entry + QStringLiteral("\"."));
    } catch (const std::exception& e) {
        logError(kCameraError + QString::fromUtf8(e.what()));
    }
}

void UserSetControlWidget::uploadUserSet(QString entryName) {
    try {
        const QString path =
            QFileDialog::getOpenFileName(this, QStringLiteral("Select User Set File"), QString(), kFileFilter);
        // A cancelled dialog returns an empty path, and then the host is not called.
        if (!path.isEmpty()) m_pluginHost->uploadFile(path, entryName);
    } catch (const std::exception&) {
        // The host reports the transfer's outcome itself.
    }
}

void UserSetControlWidget::downloadUserSet(QString entryName) {
    try {
        // Proposes the camera's name of the chosen set as file name, for example "UserSet1" for
        // "User Set 1".
        const QString proposal = m_userSetNames.value(m_ui->cb_2_downloadUserSet->currentText());
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Enter a save path"), proposal, kFileFilter);
        if (!path.isEmpty()) m_pluginHost->downloadFile(path, entryName);
    } catch (const std::exception&) {
        // The host reports the transfer's outcome itself.
    }
}

void UserSetControlWidget::updateChangedFeatures() {
    try {
        // The view is missing if initControls failed before creating it, hence the null check.
        if (m_changedFeatures.contains(kLoadedUserSet) && m_loadedUserSetView) m_loadedUserSetView->update();
        if (m_changedFeatures.contains(kDescription)) {
            m_ui->le_comment->setText(m_pageFeatures.getString(kDescription));
        }
        if (m_changedFeatures.contains(kLoad)) {
            // The load command's access mode also decides about uploading. Below 3 the four
            // controls are disabled, from 3 on they are enabled; the save and download controls
            // are left as they are.
            const bool writable = m_pageFeatures.getFeatureParameter(kLoad).accessMode >= kFirstWritableAccessMode;
            for (QWidget* control :
                 std::initializer_list<QWidget*>{m_ui->cb_1_loadFromCamera, m_ui->pb_1_loadFromCamera,
                                                 m_ui->cb_2_uploadUserSet, m_ui->pb_2_uploadUserSet}) {
                control->setEnabled(writable);
            }
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in updating the UI elements of \"User Set Control\" plugin widget. Error: ") +
                 QString::fromUtf8(e.what()));
    }
}
