// A small dialog that shows register bytes as a tree and copies the values edited in
// the tree into its byte buffer. Nothing in the application opens it; without
// register data the tree is empty and "Update" does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QDialog>
#include <QString>

class QTreeWidgetItem;

namespace Ui {
class RegisterType;
}

class RegisterType : public QDialog {
    Q_OBJECT

public:
    explicit RegisterType(QWidget* parent = nullptr);
    ~RegisterType() override;

    // Shows `bytes` under one top-level item named after the owner (byte i as child i,
    // its value "0x.." in the child's first child) and makes them the buffer.
    void loadRegister(const QString& ownerName, const std::vector<std::uint8_t>& bytes);
    const std::vector<std::uint8_t>& buffer() const { return m_buffer; }
    const QString& ownerName() const { return m_ownerName; }

signals:
    void setError(uchar camera, ushort error, ushort lerror, QString title_str);

private slots:
    void update_register();
    void close_register();
    void treeWidgetDoubleClicked(QTreeWidgetItem* item, int column);

private:
    std::unique_ptr<Ui::RegisterType> m_ui;
    std::vector<std::uint8_t> m_buffer;
    bool m_editPending = false;
    QString m_ownerName;
};
