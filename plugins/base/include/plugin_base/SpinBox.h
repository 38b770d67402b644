// Feature view of a QSpinBox bound to an integer feature. Only the operator's input
// writes: every value the view shows is set with the spin box's signals blocked.
#pragma once

#include <QMetaObject>

#include "plugin_base/FeatureView.h"

class QSpinBox;

class SpinBox final : public FeatureView {
public:
    SpinBox(QSpinBox* editor, FeatureManager& manager, const QString& featureName, const std::vector<QWidget*>& related,
            bool readOnly, bool hideWhenUnavailable);
    ~SpinBox();

protected:
    void setupEditor() override;
    // Leaves a disabled spin box alone, so a read-only view stays disabled.
    void updateValue() override;

private:
    QSpinBox* m_spinBox;
    QMetaObject::Connection m_connection;
};
