// Feature view of a QDoubleSpinBox: shows the feature value times 10^exponent and writes
// only while the spin box has the keyboard focus, so values set by the program never do.
#pragma once

#include <QMetaObject>

#include "plugin_base/FeatureView.h"

class QDoubleSpinBox;

class DoubleSpinBox final : public FeatureView {
public:
    // defaultStep is the step when the camera reports no positive increment.
    DoubleSpinBox(QDoubleSpinBox* editor, FeatureManager& manager, const QString& featureName,
                  const std::vector<QWidget*>& related, bool readOnly, double defaultStep, int exponent);
    ~DoubleSpinBox();

    void onValueChanged(double shown);

protected:
    void setupEditor() override;
    void updateValue() override;

private:
    double factor() const;

    QDoubleSpinBox* m_spinBox;
    double m_defaultStep;
    int m_exponent;
    QMetaObject::Connection m_connection;
};
