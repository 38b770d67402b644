// Feature view of a QComboBox bound to an enumeration: one item per visible, available
// entry, shown by display name and ordered by symbolic name. A write the camera refuses
// or changes brings the camera's device error, if any, and the camera's entry back.
// Showing the camera's entry (a refresh) never writes.
#pragma once

#include <QMap>
#include <QMetaObject>
#include <QString>

#include "plugin_base/FeatureView.h"

class QComboBox;

class ComboBox final : public FeatureView {
public:
    // The editor is always hidden while the feature is missing.
    ComboBox(QComboBox* comboBox, FeatureManager& featureManager, const QString& featureName,
             const std::vector<QWidget*>& relatedWidgets, bool readOnly);
    ~ComboBox();

    void onCurrentTextChanged(const QString& text);
    // A non-zero "DeviceErrorCode" goes to the host as a warning notification.
    static void showDeviceError(FeatureManager& featureManager);

    // Run by initialize and update; public for the tests only.
    void setupEditor() override;
    void updateValue() override;

private:
    // Selects the display name of the camera's current entry; throws what the read throws.
    void showCameraValue();

    QMap<QString, QString> m_entries;  // symbolic name to display name
    bool m_showingCameraValue = false;
    QComboBox* m_comboBox;
    QMetaObject::Connection m_connection;
};
