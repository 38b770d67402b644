// Hands one DSNU and one PRNU coefficient file per colour channel to the producer's local
// device module (string features) and starts their upload with its command.
#pragma once

#include <memory>

#include <QDialog>
#include <QLineEdit>

#include "flatfield/FlatFieldServices.h"
#include "vyx/vyxTypes.h"

namespace Ui {
class CCUConfiguration;
}

class CCUConfiguration : public QDialog {
    Q_OBJECT

public:
    // device: the camera module's handle; its local device module (level 4) takes the paths.
    explicit CCUConfiguration(
        vyxHandle device, QWidget* parent = nullptr,
        brindle::flatfield::FlatFieldServices services = brindle::flatfield::FlatFieldServices::builtIn());
    ~CCUConfiguration() override;

    // The line edits in the order the features are written.
    QList<QLineEdit*> pathEdits() const;

public slots:
    void onAcquisitionStateChange(bool running);
    void onCoeffFileTextChanged();

private:
    // The form's handlers, named after its buttons. Plain members, not slots: setupUi's
    // connectSlotsByName would connect them a second time beside makeConnections.
    void on_redDSNUCoeffFileBtn_clicked();
    void on_redPRNUCoeffFileBtn_clicked();
    void on_green1DSNUCoeffFileBtn_clicked();
    void on_green1PRNUCoeffFileBtn_clicked();
    void on_green2DSNUCoeffFileBtn_clicked();
    void on_green2PRNUCoeffFileBtn_clicked();
    void on_blueDSNUCoeffFileBtn_clicked();
    void on_bluePRNUCoeffFileBtn_clicked();
    // Sets every chosen path on the transport layer, or names the first that cannot be read.
    void on_setDSNUPRNUBtn_clicked();

    // The file buttons, the upload button and the path fields.
    void makeConnections();
    void chooseFile(QLineEdit* edit, const QString& caption);
    bool setAllPaths();
    // The first chosen path that is no regular file, said as a sentence; empty when all are.
    QString refusedPath() const;

    std::unique_ptr<Ui::CCUConfiguration> m_ui;
    brindle::flatfield::FlatFieldServices m_services;
    vyxHandle m_device;
};
