/*
 * Registers three feature names at construction, then on each refresh stores the changed names and
 * logs one line if a sink is set.
 */
#include "ProbeWidget.h"

#include <QVariant>

#include "plugin_base/PluginLogger.h"

ProbeWidget::ProbeWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                         QWidget* parent)
    : BasePluginWidget(features, host, parent) {
    setObjectName(QStringLiteral("probePage"));
    m_featureNames = {QStringLiteral("TestInteger"), QStringLiteral("TestPolled"), QStringLiteral("LUTEnable")};
}

void ProbeWidget::updateChangedFeatures() {
    // Each refresh adds one entry, its names joined by commas, so tests can count refreshes and
    // see what each contained.
    setProperty("updates", property("updates").toStringList() << m_changedFeatures.join(','));
    // Through the file's logger, so that tests see which host it leads to.
    PluginLogger& logger = PluginLogger::instance();
    if (logger.m_logSink) logger.m_logSink(PlugInHostLogInfo, QStringLiteral(PROBE_FILE " refreshed"));
}
