// The test pattern page: switches the camera's pattern generator on ("TestPattern"
// other than "Off") and off, lets the operator pick the pattern and shows a preview of
// it from the plug-in's own pictures.
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/FeatureManager.h"

class ComboBox;

namespace Ui {
class TestPatternGenerator;
}

class TestPatternGeneratorWidget : public BasePluginWidget {
    Q_OBJECT

public:
    TestPatternGeneratorWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                               PlugInHostBaseInterface& host, QWidget* parent);
    ~TestPatternGeneratorWidget() override;

protected:
    void updateChangedFeatures() override;

private:
    void initControls();
    void onPatternChanged(const QString& text);
    void onEnableChanged(int state);
    void syncEnableState();
    void updatePreview();
    void logError(const QString& text);

    std::unique_ptr<Ui::TestPatternGenerator> m_ui;
    FeatureManager m_pageFeatures;
    PlugInHostBaseInterface* m_pluginHost;
    std::unique_ptr<ComboBox> m_testPatternView;
};
