// Edits the value column of the feature tree: one editor per feature type and
// representation, filled from the row's record and committed through setData.
#pragma once

#include <QStyledItemDelegate>

#include "model/qt/FeatureManagerQt.h"

class FeatureTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit FeatureTreeDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    bool closeEditorOnCommit() const { return m_closeEditorOnCommit; }

    // Patterns of the address editors' validators.
    static QString ipAddressPattern();
    static QString macAddressPattern();

signals:
    void setDataFailed();

public slots:
    void setEditorToClose(bool close);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void commitOnly();
    void commitAndCloseEditor();
    void onButtonClicked();
    void onSpinValueChanged(int value);
    void onDoubleSpinValueChanged(double value);

private:
    QWidget* createIpAddressEditor(QWidget* parent) const;
    QWidget* createMacAddressEditor(QWidget* parent) const;
    QWidget* createIntegerEditor(QWidget* parent, const FeatureParameterQt& record) const;
    QWidget* createFloatEditor(QWidget* parent, const FeatureParameterQt& record) const;
    QWidget* createEnumerationEditor(QWidget* parent, const FeatureParameterQt& record) const;
    void commit(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index, const QVariant& value) const;
    // The sender, when it is an editor its view still holds: one the view has closed (a
    // spin box losing its focus as the view takes it back) no longer commits.
    QWidget* openEditor() const;

    // setModelData is const in the base class; a refused commit clears it.
    mutable bool m_closeEditorOnCommit = true;
    // Set while setEditorData fills an editor: its value signals are no edit.
    mutable bool m_fillingEditor = false;
};
