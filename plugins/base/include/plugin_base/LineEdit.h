// Feature view of a QLineEdit: shows a text of the feature (by default its value as
// text) and writes every change of the text with FeatureManager::setString.
#pragma once

#include <functional>

#include <QMetaObject>

#include "plugin_base/FeatureView.h"

class QLineEdit;

class LineEdit final : public FeatureView {
public:
    LineEdit(QLineEdit* editor, FeatureManager& manager, const QString& featureName,
             const std::vector<QWidget*>& related, bool readOnly);
    // textProvider gives the shown text in place of defaultText.
    LineEdit(QLineEdit* editor, FeatureManager& manager, const QString& featureName,
             std::function<QString()> textProvider, const std::vector<QWidget*>& related, bool readOnly);
    ~LineEdit();

    // The value as text by the feature's type: booleans "On"/"Off", enumerations the
    // symbolic name; empty after an error.
    QString defaultText();
    void onTextChanged(const QString& text);

protected:
    void setupEditor() override {}
    void updateValue() override;

private:
    void connectEditor();

    QLineEdit* m_lineEdit;
    std::function<QString()> m_textProvider;
    QMetaObject::Connection m_connection;
};
