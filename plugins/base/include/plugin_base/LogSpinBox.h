// Feature view of an integer feature whose useful values are powers of two: a
// customSpinBox made inside a container widget, stepping by doubling and halving.
// Only the operator's input writes, as with SpinBox.
#pragma once

#include <QMetaObject>

#include "plugin_base/FeatureView.h"

class QSpinBox;
class customSpinBox;

class LogSpinBox final : public FeatureView {
public:
    // container is the view's editor; the spin box goes into its layout (made when none).
    LogSpinBox(QWidget* container, FeatureManager& manager, const QString& featureName,
               const std::vector<QWidget*>& related, bool readOnly, bool hideWhenUnavailable);
    ~LogSpinBox();

    customSpinBox* spinBox() const { return m_spinBox; }

    // The change handler of both integer views (SpinBox too): writes value; a failed or
    // changed write shows the camera's value again, without coming back here.
    static void onValueChanged(FeatureManager& manager, const QString& featureName, QSpinBox* spinBox, int value);

protected:
    void setupEditor() override;
    // Enables the spin box whenever the feature is writable, read-only flag or not.
    void updateValue() override;

private:
    customSpinBox* m_spinBox;
    QMetaObject::Connection m_connection;
};
