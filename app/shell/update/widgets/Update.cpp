/*
 * Sends files to a camera and fetches files from it, with one MemoryMapThread doing the transfers.
 * The button handlers check the input, lock the form and pass a job to the thread; its signals
 * fill the info box, move the bar and unlock the form. The camera handle must be set before
 * loadFileCategories, which fills the boxes and the map from shown name to camera value. A package
 * list is uploaded one component at a time while events go on, so the dialog may be closed or
 * deleted in between. Closing asks the thread to end and normally waits for its finished signal.
 */
#include "update/Update.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTextStream>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "update/MemoryMapThread.h"
#include "update/ObjectNames.h"

using namespace brindle::update;

namespace {

const char* const kWarningText =
    "Warning: This feature is for advanced users only! Wrong settings can make the device unusable! If you've "
    "noticed a mistake: Don't turn off the device and update the system with the last working "
    "configurations/updates!\nDo you want to proceed?";

QString now() { return QTime::currentTime().toString(); }

// Returns the widget it names, so that creating, naming and storing fit in one expression. The
// tests find widgets by these names.
template <class T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

}  // namespace

Update::Update(QWidget* parent, brindle::shell::ShellServices services)
    : QDialog(parent),
      m_services(brindle::shell::ShellServices::completed(std::move(services))),
      m_thread(std::make_unique<MemoryMapThread>()) {
    // The widgets must exist before makeConnections uses their pointers.
    buildForm();
    loadLastPaths();
    m_stopUpdate->setEnabled(false);
    m_thread->prepareForStart();
    // Connected before start(), so that no early signal of the thread is lost.
    makeConnections();
    m_thread->start();
}

// Done in the body, while the child widgets still exist; they are deleted later by the QWidget
// base destructor.
Update::~Update() {
    // Ends a running transfer cooperatively and waits for the thread.
    m_thread.reset();
}

void Update::buildForm() {
    resize(516, 658);
    setWindowTitle(tr(kUpdateDialogTitle));
    setWindowIcon(QIcon(QString::fromUtf8(kWindowIcon)));
    auto* layout = new QVBoxLayout(this);

    auto* uploadGroup = named(new QGroupBox(tr("Update: PC ---> Device"), this), "groupBox_3");
    auto* uploadLayout = new QVBoxLayout(uploadGroup);
    auto* uploadButtons = new QHBoxLayout;
    m_selectUpdateFile = named(new QPushButton(tr("Select Update File"), uploadGroup), kSelectUpdateFileButton);
    m_startUpdate = named(new QPushButton(tr("Start Update"), uploadGroup), kStartUpdateButton);
    m_stopUpdate = named(new QPushButton(tr("Stop Update"), uploadGroup), kStopUpdateButton);
    uploadButtons->addWidget(m_selectUpdateFile);
    uploadButtons->addWidget(m_startUpdate);
    uploadButtons->addWidget(m_stopUpdate);
    uploadLayout->addLayout(uploadButtons);
    auto* uploadRow = new QHBoxLayout;
    auto* updateLabel = named(new QLabel(tr("Update:"), uploadGroup), "label_28");
    m_updateBox = named(new QComboBox(uploadGroup), kUpdateComboBox);
    m_updateBox->setMinimumWidth(250);
    uploadRow->addWidget(updateLabel);
    uploadRow->addWidget(m_updateBox, 1);
    uploadLayout->addLayout(uploadRow);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(named(new QLabel(tr("Path:"), uploadGroup), "label_16"));
    m_updateFile = named(new QLineEdit(uploadGroup), kUpdateFileLineEdit);
    pathRow->addWidget(m_updateFile, 1);
    uploadLayout->addLayout(pathRow);
    layout->addWidget(uploadGroup);

    auto* downloadGroup = named(new QGroupBox(tr("Download: Device ---> PC"), this), "groupBox_7");
    auto* downloadLayout = new QVBoxLayout(downloadGroup);
    auto* downloadRow = new QHBoxLayout;
    auto* downloadLabel = named(new QLabel(tr("Download:"), downloadGroup), "label_29");
    // At most 50 pixels, unless the font needs more: a cut "Download:" reads badly.
    const int labelWidth = std::max({50, updateLabel->sizeHint().width(), downloadLabel->sizeHint().width()});
    // An equal minimum and maximum fixes the width, so both rows line up. With size hints of 44
    // and 68 pixels both labels get 68; with 40 and 45 both get 50.
    for (QLabel* label : {updateLabel, downloadLabel}) {
        label->setMaximumWidth(labelWidth);
        label->setMinimumWidth(labelWidth);
    }
    m_downloadBox = named(new QComboBox(downloadGroup), kDownloadComboBox);
    m_downloadBox->setMinimumWidth(250);
    downloadRow->addWidget(downloadLabel);
    downloadRow->addWidget(m_downloadBox, 1);
    downloadLayout->addLayout(downloadRow);
    auto* startDownloadWidget = named(new QWidget(downloadGroup), "startDownloadWidget");
    auto* startDownloadRow = new QHBoxLayout(startDownloadWidget);
    startDownloadRow->setContentsMargins(0, 0, 0, 0);
    m_startDownload = named(new QPushButton(tr("Download to ..."), startDownloadWidget), kStartDownloadButton);
    m_compareChecksum = named(new QCheckBox(tr("Compare Checksum"), startDownloadWidget), kCompareChecksumBox);
    m_compareChecksum->setChecked(true);
    startDownloadRow->addWidget(m_startDownload);
    startDownloadRow->addWidget(m_compareChecksum);
    startDownloadRow->addStretch(1);
    downloadLayout->addWidget(startDownloadWidget);
    auto* savedRow = new QHBoxLayout;
    savedRow->addWidget(named(new QLabel(tr("Saved to:"), downloadGroup), "label_21"));
    m_downloadFile = named(new QLineEdit(downloadGroup), kDownloadLineEdit);
    savedRow->addWidget(m_downloadFile, 1);
    downloadLayout->addLayout(savedRow);
    layout->addWidget(downloadGroup);

    auto* infoGroup = named(new QGroupBox(tr("Info Box"), this), "groupBox_8");
    auto* infoLayout = new QVBoxLayout(infoGroup);
    m_infoBox = named(new QTextEdit(infoGroup), kInfoBox);
    m_infoBox->setReadOnly(true);
    infoLayout->addWidget(m_infoBox, 1);
    m_progressBar = named(new QProgressBar(infoGroup), kProgressBar);
    m_progressBar->setValue(0);
    infoLayout->addWidget(m_progressBar);
    auto* legend = new QHBoxLayout;
    auto* interaction = named(new QLabel(tr("User Interaction"), infoGroup), "legend_user_interaction");
    interaction->setStyleSheet(QStringLiteral("color: orange"));
    auto* positive = named(new QLabel(tr("Positive Info"), infoGroup), "label_23");
    positive->setStyleSheet(QStringLiteral("color:green"));
    auto* negative = named(new QLabel(tr("Negative Info"), infoGroup), "label_24");
    negative->setStyleSheet(QStringLiteral("color:red"));
    legend->addWidget(interaction);
    legend->addWidget(positive);
    legend->addWidget(negative);
    legend->addStretch(1);
    infoLayout->addLayout(legend);
    layout->addWidget(infoGroup, 1);
}

void Update::makeConnections() {
    connect(m_selectUpdateFile, &QPushButton::clicked, this, &Update::on_selectUpdateFilePushButton_clicked);
    connect(m_startUpdate, &QPushButton::clicked, this, &Update::on_startUpdatePushButton_clicked);
    connect(m_stopUpdate, &QPushButton::clicked, this, &Update::on_stopUpdatePushButton_clicked);
    connect(m_startDownload, &QPushButton::clicked, this, &Update::on_startDownloadPushButton_clicked);
    MemoryMapThread* t = m_thread.get();
    // The receiver lives in the GUI thread, so signals emitted from the worker are queued and
    // these slots may touch widgets.
    connect(t, &MemoryMapThread::updateInfoBox, this, &Update::performInfoBoxUpdate);
    // This completes a first close request: reject() only asks the thread to end, and its finished
    // signal then closes the dialog.
    connect(t, &QThread::finished, this, &Update::memoryMapThreadIsDead);
    connect(this, &Update::killMemoryMapThread, t, &MemoryMapThread::killMemoryMapThread);
    connect(t, &MemoryMapThread::appendInfoBoxText, this, &Update::appendInfoBoxText);
    connect(t, &MemoryMapThread::setGuiMemoryMapAvailable, this, &Update::setGuiMemoryMapAvailable);
    connect(t, &MemoryMapThread::setProgressBar, this, &Update::setProgressBarInUpdate);
    connect(t, &MemoryMapThread::setGuiInteraction, this, &Update::setGuiInteraction);
}

void Update::loadLastPaths() {
    const QString folder = ConfigData::getDataFolderPath();
    if (!folder.isEmpty()) QDir().mkpath(folder);
    m_lastPathsFile = folder + QLatin1Char('/') + QLatin1String(kPathLogFileName);
    m_readPaths = readLastPaths(m_lastPathsFile);
    // m_readPaths stays as the file had it while m_paths follows the user's choices; reject()
    // compares the two and writes only if they differ.
    m_paths = m_readPaths;
}

// Asks the camera for the entries of its FileSelector feature and offers each in both boxes. The
// library calls report success as 0. May be called again, as the boxes and the map are emptied
// before they are filled.
void Update::loadFileCategories() {
    for (QWidget* w : std::initializer_list<QWidget*>{m_compareChecksum, m_downloadBox, m_startDownload,
                                                      m_selectUpdateFile, m_updateBox})
        w->setEnabled(true);
    auto parameter = std::make_unique<vyxFeatureParameter>();
    if (VYX::vyx().getFeatureParameter(m_cameraHandle, "FileSelector", parameter.get(), VYX::VYX_DEVICE_MODULE) != 0) {
        // Nothing was started, so nothing is aborted: the camera simply has no files to offer.
        appendInfoBoxText(tr("This camera has no FileSelector feature: it offers no files to upload or download."));
        // Start Update is in this list but not in the one above, so a later successful load does
        // not turn it back on; choosing a file does.
        for (QWidget* w : std::initializer_list<QWidget*>{m_compareChecksum, m_downloadBox, m_startDownload,
                                                          m_selectUpdateFile, m_updateBox, m_startUpdate})
            w->setEnabled(false);
        return;
    }
    m_updateBox->clear();
    m_downloadBox->clear();
    m_categories.clear();
    auto entry = std::make_unique<vyxFeatureParameter>();
    for (std::uint32_t i = 0; i < parameter->enumEntryCount; ++i) {
        // An entry that cannot be read is left out, and the others are still offered.
        if (VYX::vyx().getFeatureEnumEntryByIndex(m_cameraHandle, "FileSelector", static_cast<std::int32_t>(i),
                                                  entry.get(), VYX::VYX_DEVICE_MODULE) != 0)
            continue;
        const QString value = QString::fromUtf8(entry->stringValue);
        // Without a display name the library gives the entry's node name; the value reads better.
        QString display = QString::fromUtf8(entry->displayName);
        if (display.isEmpty() || display == QString::fromUtf8(entry->name)) display = value;
        // The boxes show the display name but the thread is given the camera's value, so each
        // transfer looks its category up here.
        m_categories.insert(display, value);
        m_updateBox->addItem(display);
        m_downloadBox->addItem(display);
    }
    // These two exist only in the program and only for uploads. They map to themselves, so that a
    // lookup by the shown text works for them too.
    for (const char* pseudo : {kUserDefined, kFirmwarePackageFile}) {
        m_updateBox->addItem(QString::fromUtf8(pseudo));
        m_categories.insert(QString::fromUtf8(pseudo), QString::fromUtf8(pseudo));
    }
}

// The texts keep the order of the box, so an index found in this list is also valid for the box.
QStringList Update::uploadCategories() const {
    QStringList texts;
    for (int i = 0; i < m_updateBox->count(); ++i) texts << m_updateBox->itemText(i);
    return texts;
}

// Asks the library for the file's type and looks for a matching upload category. Without a match
// it gives 0, the first entry, so the result is a suggestion and not proof of a match; the caller
// asks the user to check it.
int Update::recommendedCategoryIndex(QString path) {
    // Left as it is when the library cannot read the file.
    char type[255] = "xxxx";
    const QByteArray file = path.toUtf8();
    // The fallback is written again on failure, because the call may have changed the buffer
    // before it failed.
    if (VYX::vyx().getUpdateFileType(m_cameraHandle, file.constData(), type, sizeof(type)) != 0)
        std::strcpy(type, "xxxx");
    // Ends the text within the 255 bytes even if the library filled them all.
    type[sizeof(type) - 1] = '\0';
    QString wanted = QString::fromUtf8(type);
    // A package list is recognised by its path, and this overrides whatever type the library gave.
    if (isPackageListPath(path)) wanted = QString::fromUtf8(kFirmwarePackageFile);
    const int index = matchingCategory(uploadCategories(), wanted);
    return index < 0 ? 0 : index;
}

void Update::performInfoBoxUpdate(QString content) { m_infoBox->append(content); }

// The word "Finished", in exactly this case, also fills the bar. A new message that contains it
// will do the same, so choose wording with care.
void Update::appendInfoBoxText(QString text) {
    m_infoBox->append(text);
    if (text.contains(QLatin1String("Finished"), Qt::CaseSensitive)) {
        // The bar may be in busy mode with a maximum of 0; without this line the value 100 would
        // be out of range.
        m_progressBar->setMaximum(100);
        m_progressBar->setValue(100);
    }
}

// Calls the base class directly, so the dialog closes without going through the close request in
// Update::reject again.
void Update::memoryMapThreadIsDead() { QDialog::reject(); }

// Start Update stays as it is, since an upload needs a chosen file first.
void Update::setGuiMemoryMapAvailable() {
    m_selectUpdateFile->setEnabled(true);
    m_downloadBox->setEnabled(true);
    m_startDownload->setEnabled(true);
}

// Takes a percentage, or a negative number when the progress is unknown. After -1, a report of 30
// first restores the maximum of 100 and then shows 30%.
void Update::setProgressBarInUpdate(int s_count) {
    if (s_count >= 0) {
        m_progressBar->setMaximum(100);
        m_progressBar->setValue(s_count);
    } else {
        // With minimum and maximum both 0, Qt draws a moving busy indicator instead of a
        // percentage.
        m_progressBar->setMaximum(0);
    }
}

void Update::displayExtraMsgBox(QString text) { m_services.warning(this, tr("Warning"), text, QMessageBox::Yes); }

// Not symmetric: false also turns Start and Stop off, but true leaves both alone. Callers that
// want one of them enabled must do so after this call.
void Update::setGuiInteraction(bool value) {
    m_compareChecksum->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{m_downloadBox, m_startDownload, m_selectUpdateFile, m_updateBox})
        w->setEnabled(value);
    if (!value) {
        m_startUpdate->setEnabled(false);
        m_stopUpdate->setEnabled(false);
    }
}

// Only sets a flag; the transfer ends at its next progress report, not at once.
void Update::on_stopUpdatePushButton_clicked() { m_thread->setContinueTransfer(false); }

void Update::on_selectUpdateFilePushButton_clicked() {
    const QString file =
        m_services.openFileName(this, tr("Select Update File"), m_paths.upload, tr("Update File (*.*)"));
    // An empty name means the user cancelled, so the earlier choice stays.
    if (file.isEmpty()) return;
    // A FIFO or a device would never end; the choice before stays.
    if (!QFileInfo(file).isFile()) {
        m_services.warning(this, tr("Warning"),
                           tr("%1\nis not a regular file and cannot be sent to the camera.").arg(file),
                           QMessageBox::Ok);
        return;
    }
    // Remembered only after the checks, so a refused file never becomes the starting point of the
    // next file dialog.
    m_paths.upload = file;
    m_updateFile->setText(file);
    m_updateBox->setCurrentIndex(recommendedCategoryIndex(file));
    m_startUpdate->setEnabled(true);
    m_updateBox->setEnabled(true);
    m_services.information(
        this, tr("Warning"),
        tr("Please check if the recommended category is correct for the selected file before clicking \"Start "
           "Update\"!"),
        QMessageBox::Yes);
}

// Checks the category, asks for confirmation, locks the form and then starts either one upload or
// the whole package procedure. Nothing is locked or started before the user has said Yes.
void Update::on_startUpdatePushButton_clicked() {
    const QString category = m_updateBox->currentText();
    if (category == QLatin1String(kNoFileSelected)) {
        m_services.warning(this, tr("Warning"), tr("Please choose a suitable file category!"), QMessageBox::Ok);
        return;
    }
    if (m_services.question(this, tr("Warning"), tr(kWarningText), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    m_thread->prepareForStart();
    setGuiInteraction(false);
    // Has to follow setGuiInteraction(false), which turns this button off.
    m_stopUpdate->setEnabled(true);
    m_progressBar->setTextVisible(true);
    m_progressBar->show();
    m_selectUpdateFile->setEnabled(false);
    m_startUpdate->setEnabled(false);
    // The package procedure passes its own jobs to the thread, one for each component, so the
    // single upload below is skipped.
    if (category == QLatin1String(kFirmwarePackageFile)) {
        runPackageProcedure();
        return;
    }
    const bool accepted = m_thread->setUpdateVariablesInMemoryMapThread(
        m_cameraHandle, m_localDeviceHandle, m_updateFile->text(), 0, 0, 0, 0, 0, false,
        checksumEnabledForCategory(category), isUserDefinedCategory(category), m_categories.value(category));
    if (!accepted) {
        // The thread refused the job, so the form is unlocked here. Start Update needs its own
        // line because setGuiInteraction(true) does not touch it.
        setGuiInteraction(true);
        m_startUpdate->setEnabled(true);
    }
}

// Returns when the thread is idle or the dialog has been deleted. Callers must check for deletion
// themselves before they use a member again.
void Update::waitWhileBusy() {
    // Also while closing: a stopped transfer ends at its next report, and the summary
    // must tell how it ended.
    QPointer<Update> self(this);
    // The order matters: m_thread belongs to the dialog and may be read only while self is not
    // null.
    while (self && m_thread->isBusy()) {
        // Each pass handles events for about 100 ms and then asks again, so the window stays
        // usable and the thread's signals are delivered during a long transfer.
        QEventLoop pass;
        QTimer::singleShot(100, &pass, &QEventLoop::quit);
        pass.exec();
    }
    // Lines the thread wrote before it went idle come before anything written after.
    if (self) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// Reads the package list, refuses it as a whole if one component lies outside the folder, and then
// uploads the components in their listed order. The next upload starts only when the one before
// has ended, and a failure stops the rest.
void Update::runPackageProcedure() {
    // The loop below changes the box and the path field for each component; these copies bring
    // back the user's own choice.
    const int keptIndex = m_updateBox->currentIndex();
    const QString listPath = m_updateFile->text();
    if (!QFileInfo(listPath).isFile()) {
        m_services.warning(this, tr("Warning"), tr("The fimware package file does not exist!"), QMessageBox::Ok);
        return;
    }
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        endPackageProcedure(keptIndex, listPath, true);
        return;
    }
    // Every component is checked before the first upload: a list that reaches outside its
    // folder uploads nothing.
    const QString folder = QFileInfo(listPath).absolutePath();
    QList<PackageLine> components;
    QStringList refused;
    QTextStream in(&list);
    while (!in.atEnd()) {
        PackageLine line = parsePackageLine(in.readLine());
        // Lines that do not describe a component are skipped.
        if (!line.component) continue;
        const QString path = componentPathInFolder(folder, line.file);
        // An empty path marks a refused file. It is still added to the components below, but a
        // single refusal ends the procedure before the first upload, so the empty path is never
        // used.
        if (path.isEmpty()) refused << line.file;
        line.file = path;
        components << line;
    }
    if (!refused.isEmpty()) {
        // The file names come from the list and the info box reads rich text, so they are escaped
        // to appear literally.
        for (const QString& file : refused)
            appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">The package component [%2] lies outside the "
                                             "folder of the package list; nothing was updated.</font>")
                                  .arg(now(), file.toHtmlEscaped()));
        setGuiInteraction(true);
        endPackageProcedure(keptIndex, listPath, false);
        return;
    }
    // Events run while waiting, so the dialog can be deleted in the middle of this loop.
    QPointer<Update> self(this);
    for (const PackageLine& component : components) {
        if (m_thread->lastUploadFailed()) break;
        waitWhileBusy();
        if (!self) return;
        // The failure flag is asked again because the upload just waited for may have failed. With
        // components A, B and C, a failure of B is seen here and C is not sent. m_closing stops
        // the list when the user closes the dialog.
        if (m_closing || m_thread->lastUploadFailed()) break;
        m_updateFile->setText(component.file);
        // Only shows the component's category in the box; the upload itself takes the key from the
        // list.
        for (int i = 0; i < m_updateBox->count(); ++i) {
            m_updateBox->setCurrentIndex(i);
            if (m_categories.value(m_updateBox->itemText(i)) == component.key) break;
        }
        if (!m_thread->setUpdateVariablesInMemoryMapThread(m_cameraHandle, m_localDeviceHandle, component.file, 0, 0, 0,
                                                           0, 0, false, true, false, component.key))
            break;
    }
    // The loop waits before each upload but not after the last one. Its result must be known
    // before the summary is written.
    waitWhileBusy();
    if (!self) return;
    endPackageProcedure(keptIndex, listPath, true);
}

// Puts the user's file and category back and enables both buttons. Without summary it adds no
// text, for a caller that has already explained the refusal.
void Update::endPackageProcedure(int keptIndex, const QString& keptText, bool summary) {
    m_updateFile->setText(keptText);
    m_updateBox->setCurrentIndex(keptIndex);
    m_selectUpdateFile->setEnabled(true);
    m_startUpdate->setEnabled(true);
    if (!summary) return;
    // The loop ends at the first failed upload, so the state of the latest upload is enough to
    // report a failure.
    if (!m_thread->lastUploadFailed())
        appendInfoBoxText(QStringLiteral("[%1] <font color=\"Green\">All components are updated into camera. If there "
                                         "was error during updating, please try to restore the previous FW and avoid "
                                         "direct power-off!</font>")
                              .arg(now()));
    else
        appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">The update process of previous Component failed. "
                                         "Please try to restore the previous FW and avoid direct power-off!</font>")
                              .arg(now()));
}

void Update::on_startDownloadPushButton_clicked() {
    const QString category = m_downloadBox->currentText();
    if (category == QLatin1String(kNoFileSelected)) {
        m_services.warning(this, tr("Warning"),
                           tr("Please choose a category of file which should be downloaded. Currently is no file "
                              "selected."),
                           QMessageBox::Yes);
        return;
    }
    const QString target =
        m_services.saveFileName(this, tr("Enter a save path"), m_paths.download, downloadFilter(category));
    // Cancelled: the remembered path and the form are still untouched at this point.
    if (target.isEmpty()) return;
    m_paths.download = target;
    m_downloadFile->setText(target);
    m_downloadFile->setEnabled(false);
    setGuiInteraction(false);
    // If the thread refuses the job, the form locked just above is opened again at once.
    if (!m_thread->setDownloadVariablesInMemoryMapThread(m_cameraHandle, m_localDeviceHandle, 0, 0, target, false,
                                                         m_compareChecksum->isChecked(), 0, 0,
                                                         m_categories.value(category)))
        setGuiInteraction(true);
}

// The first request only asks the thread to end and leaves the dialog open; memoryMapThreadIsDead
// closes it later. A second request blocks until the thread has ended and then closes the dialog
// directly. If the thread has already finished, the dialog closes at once.
void Update::reject() {
    if (m_thread->isFinished()) {
        QDialog::reject();
    } else {
        // Tells runPackageProcedure, which may be waiting further up the call stack, to send no
        // more components.
        m_closing = true;
        ++m_closeRequests;
        emit killMemoryMapThread();
        m_thread->setContinueTransfer(false);
        // A second close does not wait for the thread's own end notice, but the thread is
        // never cut off inside the camera library: it stops at its next progress report.
        if (m_closeRequests > 1) {
            // Blocks the window, but only until the transfer notices the cleared flag at its next
            // report.
            m_thread->wait();
            QDialog::reject();
        }
    }
    // Runs on each close request. After a successful write both copies are equal, so a second
    // request does not write again; after a failure they still differ and the next request
    // retries.
    if (m_paths != m_readPaths) {
        if (writeLastPaths(m_lastPathsFile, m_paths))
            m_readPaths = m_paths;
        else
            appendInfoBoxText(QStringLiteral("[%1] <font color=\"Red\">%2 could not be written.</font>")
                                  .arg(now(), m_lastPathsFile.toHtmlEscaped()));
    }
}
