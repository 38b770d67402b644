// The probe's page: watches three features and keeps, per refresh, the pending names.
#pragma once

#include <QStringList>

#include "plugin_base/BasePluginWidget.h"

class ProbeWidget : public BasePluginWidget {
    Q_OBJECT

public:
    ProbeWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                QWidget* parent);

protected:
    void updateChangedFeatures() override;
};
