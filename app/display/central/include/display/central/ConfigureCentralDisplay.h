// The dialog "Configure a tab widget": device, source, view type and channel of a new display.
#pragma once

#include <memory>

#include <QDialog>
#include <QMap>
#include <QStringList>

namespace Ui {
class configureCentralDisplayWin;
}

class ConfigureCentralDisplay : public QDialog {
    Q_OBJECT

public:
    // devices: device identifier -> its data-stream names; channels: entries of the channel box.
    ConfigureCentralDisplay(const QMap<QString, QStringList>& devices, const QStringList& channels);
    ~ConfigureCentralDisplay() override;

    // Each the box's current text, empty when the box is empty.
    QString getSource() const;
    QString getViewType() const;
    QString getSelectedChannel() const;

public slots:
    void onViewTypeChanged(QString viewTypeStr);

private:
    void onDeviceChanged(const QString& device);
    void makeConnections();

    std::unique_ptr<Ui::configureCentralDisplayWin> m_ui;
    QMap<QString, QStringList> m_devices;
};
