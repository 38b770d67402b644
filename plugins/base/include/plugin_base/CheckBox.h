// Feature view of a QCheckBox bound to a boolean (or integer) feature: unchecked for a
// zero value, checked otherwise. A write the camera does not take as given is followed by
// the camera's value, which passes through the handler once more.
#pragma once

#include <QMetaObject>

#include "plugin_base/FeatureView.h"

class QCheckBox;

class CheckBox final : public FeatureView {
public:
    CheckBox(QCheckBox* checkBox, FeatureManager& featureManager, const QString& featureName,
             const std::vector<QWidget*>& relatedWidgets, bool readOnly, QString text, bool hideWhenUnavailable);
    ~CheckBox();

    void onStateChanged(int state);

    // Run by initialize and update; public for the tests only.
    void setupEditor() override;
    // Leaves a disabled check box alone.
    void updateValue() override;

private:
    // Reads the value and sets the check state; throws what the read throws.
    void showCameraValue();

    QCheckBox* m_checkBox;
    QMetaObject::Connection m_connection;
};
