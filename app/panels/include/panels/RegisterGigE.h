// The register editor: reads and writes 32-bit camera registers, one typed address
// directly and a saved list of named registers through the camera's register windows.
//
// The main window creates it modeless, sets the device handle and forgets it on
// rejected(); every way of closing passes through reject(), which saves the list first
// when "Save Register Config" is checked.
#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>
#include <QString>

#include "vyx/vyxTypes.h"

class QTableWidget;

namespace Ui {
class RegisterGigE;
}

class RegisterGigE : public QDialog {
    Q_OBJECT

public:
    explicit RegisterGigE(QWidget* parent = nullptr);
    ~RegisterGigE() override;

    void setDeviceHandle(vyxHandle handle) { m_deviceHandle = handle; }
    vyxHandle deviceHandle() const { return m_deviceHandle; }
    // Data folder + "/RegisterList.ini".
    const QString& registerListPath() const { return m_registerListPath; }
    QTableWidget* registerTable() const { return m_table; }

    // One indirect access of a table row; false (with the reason in the error field)
    // when the row is not hexadecimal or a camera access failed.
    bool readRow(int row);
    bool writeRow(int row);

public slots:
    void reject() override;

signals:
    void setError(uchar camera, ushort error, ushort lerror, QString title_str);

private slots:
    void read_register();
    void write_register();
    void clear_log_history();

private:
    // Table buttons, connected by pointer: plain members, which the form's connection by name
    // cannot reach, so a click calls each once.
    void on_pushButton_addNewRow_clicked();
    void on_pushButton_deleteCurrentRow_clicked();
    void on_pushButton_readValueOfCurrentReg_clicked();
    void on_pushButtonReadRegAll_2_clicked();
    void on_pushButton_writeValueToCurrentReg_clicked();
    void on_pushButtonWriteRegAll_2_clicked();

    void makeConnections();
    void setupTable();
    void loadRegisterList();
    void saveRegisterList();
    void appendRow(const QString& name, const QString& address, const QString& value);
    void setReadValueCell(int row, std::uint32_t value);
    void logAccess(const char* verb, std::uint32_t value, std::uint32_t address);
    void showError(const QString& text);
    void reportDirectFailure(const QString& title, VYX::vyxErr result);

    std::unique_ptr<Ui::RegisterGigE> m_ui;
    QTableWidget* m_table = nullptr;
    vyxHandle m_deviceHandle = 0;
    std::uint32_t m_address = 0xA000;
    std::uint32_t m_value = 0;
    QString m_registerListPath;
    bool m_keepRegisterListFile = false;  // the file could not be read: never replaced
};
